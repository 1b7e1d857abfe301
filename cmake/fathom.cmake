# The Syzygy probing library, Fathom.  Linux builds link Debian's libfathom
# (libfathom-dev; the 32-bit build its i386 package); the Windows builds
# compile the library from Debian's source package, fetched into the build
# folder at configure time (cmake/fetch-fathom.sh), with the flags of
# Debian's own build.  Where the library is missing or cannot be built, one
# line says so and the program is built without tablebase support.
#
# Sets OSPREY_TABLEBASE_SOURCE (tablebase/fathom.cpp or tablebase/none.cpp,
# the implementation the program gets), with the library the target
# osprey_fathom to link, and OSPREY_FATHOM_ORIGIN: how the test
# fathom_version finds the library's version ("--library PATH" on Linux,
# "--source DIR", the Debian source package's folder, on Windows, "--none"
# without it).
option(OSPREY_FATHOM "Probe Syzygy tables with the Fathom library when it is available" ON)

set(OSPREY_TABLEBASE_SOURCE ${CMAKE_SOURCE_DIR}/tablebase/none.cpp)
set(OSPREY_FATHOM_ORIGIN --none)
set(osprey_fathom_why "")

if(NOT OSPREY_FATHOM)
  set(osprey_fathom_why "OSPREY_FATHOM is OFF")
elseif(WIN32)
  set(fathom_dest ${CMAKE_BINARY_DIR}/fathom-source)
  file(GLOB fathom_probe ${fathom_dest}/fathom-*/src/tbprobe.c)
  if(NOT fathom_probe)
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/fetch-fathom.sh ${fathom_dest}
                    RESULT_VARIABLE fetch_status ERROR_VARIABLE fetch_error OUTPUT_QUIET)
    file(GLOB fathom_probe ${fathom_dest}/fathom-*/src/tbprobe.c)
  endif()
  if(fathom_probe)
    enable_language(C)
    list(GET fathom_probe 0 fathom_probe)
    get_filename_component(fathom_src ${fathom_probe} DIRECTORY)
    add_library(osprey_fathom STATIC ${fathom_probe})
    target_include_directories(osprey_fathom SYSTEM PUBLIC ${fathom_src})
    # As debian/rules builds it: no locking, no popcount instruction, asserts on.
    target_compile_definitions(osprey_fathom PRIVATE TB_NO_THREADS TB_NO_HW_POP_COUNT)
    target_compile_options(osprey_fathom PRIVATE -std=gnu99 -O2 -UNDEBUG -w)
    set(OSPREY_TABLEBASE_SOURCE ${CMAKE_SOURCE_DIR}/tablebase/fathom.cpp)
    get_filename_component(fathom_package ${fathom_src} DIRECTORY)
    set(OSPREY_FATHOM_ORIGIN --source ${fathom_package})
    message(STATUS "Syzygy tables: Fathom built from Debian's source (${fathom_src})")
  else()
    string(STRIP "${fetch_error}" fetch_error)
    set(osprey_fathom_why "its Debian source could not be fetched: ${fetch_error}")
  endif()
else()
  find_path(OSPREY_FATHOM_INCLUDE_DIR tbprobe.h)
  find_library(OSPREY_FATHOM_LIBRARY fathom)
  if(OSPREY_FATHOM_INCLUDE_DIR AND OSPREY_FATHOM_LIBRARY)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_INCLUDES ${OSPREY_FATHOM_INCLUDE_DIR})
    set(CMAKE_REQUIRED_LIBRARIES ${OSPREY_FATHOM_LIBRARY})
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("#include <tbprobe.h>\nint main() { return tb_init(\"\") ? 0 : 1; }" OSPREY_FATHOM_LINKS)
    unset(CMAKE_REQUIRED_INCLUDES)
    unset(CMAKE_REQUIRED_LIBRARIES)
    unset(CMAKE_REQUIRED_QUIET)
  endif()
  if(OSPREY_FATHOM_LINKS)
    add_library(osprey_fathom INTERFACE)
    target_include_directories(osprey_fathom SYSTEM INTERFACE ${OSPREY_FATHOM_INCLUDE_DIR})
    target_link_libraries(osprey_fathom INTERFACE ${OSPREY_FATHOM_LIBRARY})
    set(OSPREY_TABLEBASE_SOURCE ${CMAKE_SOURCE_DIR}/tablebase/fathom.cpp)
    set(OSPREY_FATHOM_ORIGIN --library ${OSPREY_FATHOM_LIBRARY})
    message(STATUS "Syzygy tables: Fathom (${OSPREY_FATHOM_LIBRARY})")
  elseif(OSPREY_FATHOM_INCLUDE_DIR AND OSPREY_FATHOM_LIBRARY)
    set(osprey_fathom_why "${OSPREY_FATHOM_LIBRARY} does not link with this compiler")
  else()
    set(osprey_fathom_why "libfathom-dev is not installed")
  endif()
endif()

if(osprey_fathom_why)
  message(WARNING "Syzygy tables: no tablebase support in this build (${osprey_fathom_why})")
endif()
