# The training run of the profile-guided build (cmake/pgo.cmake), as
#   cmake -DPROGRAM=<instrumented kestrel> -DPROFILE_DIR=<dir> -DLOG=<file>
#         [-DRUNNER=<emulator>] [-DLLVM_PROFDATA=<llvm-profdata>] -P pgo-train.cmake
# Runs "PROGRAM bench" from no counts, merges clang's raw counts, and fails
# when the program fails or leaves no counts.
file(REMOVE_RECURSE ${PROFILE_DIR})
file(MAKE_DIRECTORY ${PROFILE_DIR})
execute_process(COMMAND ${RUNNER} ${PROGRAM} bench
  OUTPUT_FILE ${LOG} ERROR_FILE ${LOG}.err RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(READ ${LOG}.err err)
  message(FATAL_ERROR "the training run (${PROGRAM} bench) failed: ${status}\n${err}")
endif()
if(LLVM_PROFDATA)
  file(GLOB raw ${PROFILE_DIR}/*.profraw)
  if(raw)
    execute_process(COMMAND ${LLVM_PROFDATA} merge -o ${PROFILE_DIR}/kestrel.profdata ${raw}
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "llvm-profdata merge failed: ${status}")
    endif()
  endif()
  file(GLOB counts ${PROFILE_DIR}/kestrel.profdata)
else()
  file(GLOB counts ${PROFILE_DIR}/*.gcda)
endif()
if(NOT counts)
  message(FATAL_ERROR "the training run (${PROGRAM} bench) left no counts in ${PROFILE_DIR}")
endif()
