# Shared part of the mingw-w64 toolchain files: OSPREY_MINGW_TRIPLE names the
# target.  The programs are linked statically (the C++ runtime and the thread
# library included), so they need nothing but Windows' own DLLs, and they run
# here under wine, which CTest uses as the emulator of the cross-compiled tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${OSPREY_MINGW_TRIPLE})
set(CMAKE_C_COMPILER ${OSPREY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSPREY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OSPREY_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${OSPREY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(OSPREY_WINE wine)
if(OSPREY_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
