#pragma once
// The engine's name and version.  The version comes from the build: the
// project version of CMakeLists.txt, which the makefile reads too.
#ifndef OSPREY_VERSION
#error "OSPREY_VERSION is set by the build (CMakeLists.txt, makefile)"
#endif

inline constexpr const char* engineVersion = OSPREY_VERSION;
inline constexpr const char* engineName = "Osprey " OSPREY_VERSION;
