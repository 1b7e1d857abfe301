# Cross-compiles the Windows 32-bit x86 program with Debian's mingw-w64
# compilers (the -posix variants, whose runtime provides std::thread).
set(OSPREY_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
