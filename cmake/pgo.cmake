# Profile-guided build (OSPREY_PGO, the pgo preset).  The build has three steps,
# all made by one "cmake --build":
#   1. pgo/instrumented/: a build of kestrel (without the tests) from the same
#      sources with the same compiler and flags, instrumented to count what it
#      runs;
#   2. the training run: that program's "kestrel bench" and "kestrel bench
#      12 nnue" (the evaluation and the built-in network), which write the
#      counts (g++: pgo/profile/*.gcda; clang: pgo/profile/*.profraw, merged
#      into kestrel.profdata with llvm-profdata);
#   3. the engine's library and kestrel of this build, compiled with the
#      counts.  Every object depends on the training run, so a change of any
#      source runs the three steps again.
# g++ also names the functions local to a file, in the counts, after the
# object's path, which is why the instrumented program is a build of its own:
# there every object has the path it has here, relative to the build folder.
# bench searches on one thread, so the counters need no atomic updates; the
# parts of the engine that bench does not run (the UCI loop, helper threads,
# the book) are compiled as if they were cold.
set(OSPREY_PGO_DIR ${CMAKE_BINARY_DIR}/pgo)
set(osprey_profile_dir ${OSPREY_PGO_DIR}/profile)
set(osprey_instrumented_dir ${OSPREY_PGO_DIR}/instrumented)
set(osprey_trained ${OSPREY_PGO_DIR}/trained.stamp)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ names each counts file after its object's path; the prefix paths cut
  # each build's own folder off, so the objects of both builds find the same
  # files.
  set(osprey_generate -fprofile-generate=${osprey_profile_dir} -fprofile-update=single
      -fprofile-prefix-path=${osprey_instrumented_dir})
  # With the counts g++ also unrolls and peels the loops it finds hot and
  # copies blocks into their paths (the tracer); bench ran slower with them
  # (docs/performance.md, "Profile-guided builds").
  set(osprey_use -fprofile-use=${osprey_profile_dir} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
      -Wmissing-profile -fno-unroll-loops -fno-peel-loops -fno-tracer)
  set(osprey_profdata)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  get_filename_component(osprey_clang_dir ${CMAKE_CXX_COMPILER} REALPATH)
  get_filename_component(osprey_clang_dir ${osprey_clang_dir} DIRECTORY)
  string(REGEX MATCH "^[0-9]+" osprey_clang_major ${CMAKE_CXX_COMPILER_VERSION})
  find_program(OSPREY_LLVM_PROFDATA NAMES llvm-profdata-${osprey_clang_major} llvm-profdata
               HINTS ${osprey_clang_dir})
  if(NOT OSPREY_LLVM_PROFDATA)
    message(FATAL_ERROR "OSPREY_PGO with clang needs llvm-profdata (Debian package llvm-${osprey_clang_major})")
  endif()
  set(osprey_generate -fprofile-generate=${osprey_profile_dir})
  set(osprey_use -fprofile-use=${osprey_profile_dir}/kestrel.profdata)
  set(osprey_profdata ${OSPREY_LLVM_PROFDATA})
else()
  message(FATAL_ERROR "OSPREY_PGO needs g++ or clang++, not ${CMAKE_CXX_COMPILER_ID}")
endif()

set(osprey_runner)
if(CMAKE_CROSSCOMPILING)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "OSPREY_PGO: the instrumented program cannot run here (cross-compiled, no emulator)")
  endif()
  set(osprey_runner ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()

list(JOIN osprey_generate " " osprey_generate_flags)
set(osprey_sub_args
    -DCMAKE_BUILD_TYPE:STRING=${CMAKE_BUILD_TYPE}
    -DCMAKE_CXX_COMPILER:FILEPATH=${CMAKE_CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS:STRING=${CMAKE_CXX_FLAGS} ${osprey_generate_flags}"
    "-DCMAKE_EXE_LINKER_FLAGS:STRING=${CMAKE_EXE_LINKER_FLAGS} ${osprey_generate_flags}"
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION:BOOL=${CMAKE_INTERPROCEDURAL_OPTIMIZATION}
    -DOSPREY_NATIVE:BOOL=${OSPREY_NATIVE}
    -DOSPREY_TESTS:BOOL=OFF
    -DOSPREY_PGO:BOOL=OFF)
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND osprey_sub_args -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${CMAKE_TOOLCHAIN_FILE})
endif()

include(ExternalProject)
set(osprey_instrumented ${osprey_instrumented_dir}/kestrel${CMAKE_EXECUTABLE_SUFFIX})
ExternalProject_Add(kestrel_instrumented
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${osprey_instrumented_dir}
  PREFIX ${OSPREY_PGO_DIR}
  CMAKE_ARGS ${osprey_sub_args}
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${osprey_instrumented}
  INSTALL_COMMAND ""
  # The sub-build's output only when it fails.
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_OUTPUT_ON_FAILURE ON)

# The training run starts from no counts: old ones would be added to.
add_custom_command(OUTPUT ${osprey_trained}
  COMMAND ${CMAKE_COMMAND} "-DRUNNER=${osprey_runner}" -DPROGRAM=${osprey_instrumented}
          -DPROFILE_DIR=${osprey_profile_dir} -DLOG=${OSPREY_PGO_DIR}/bench.log
          "-DLLVM_PROFDATA=${osprey_profdata}" -P ${CMAKE_CURRENT_LIST_DIR}/pgo-train.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${osprey_trained}
  DEPENDS kestrel_instrumented ${osprey_instrumented} ${CMAKE_CURRENT_LIST_DIR}/pgo-train.cmake
  WORKING_DIRECTORY ${OSPREY_PGO_DIR}
  COMMENT "Training run: bench of the instrumented kestrel"
  VERBATIM)
add_custom_target(kestrel_profile DEPENDS ${osprey_trained})

function(osprey_use_profile target)
  target_compile_options(${target} PRIVATE ${osprey_use})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    # With link-time optimisation the program is compiled again when linked.
    target_link_options(${target} PRIVATE ${osprey_use})
  endif()
  add_dependencies(${target} kestrel_profile)
  get_target_property(sources ${target} SOURCES)
  set_source_files_properties(${sources} PROPERTIES OBJECT_DEPENDS ${osprey_trained})
endfunction()
