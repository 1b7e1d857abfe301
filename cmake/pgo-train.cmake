# The training run of the profile-guided build (cmake/pgo.cmake), as
#   cmake -DPROGRAM=<instrumented kestrel> -DPROFILE_DIR=<dir> -DLOG=<file>
#         [-DRUNNER=<emulator>] [-DLLVM_PROFDATA=<llvm-profdata>] -P pgo-train.cmake
# Runs "PROGRAM bench" (the evaluation) and "PROGRAM bench 12 nnue" (the
# built-in network) from no counts, merges clang's raw counts, and fails when
# the program fails or leaves no counts.
file(REMOVE_RECURSE ${PROFILE_DIR})
file(MAKE_DIRECTORY ${PROFILE_DIR})
# The output of the first run goes to LOG, of the second to LOG.nnue.
foreach(run bench nnue)
  if(run STREQUAL "bench")
    set(arguments bench)
    set(log ${LOG})
  else()
    set(arguments bench 12 nnue)
    set(log ${LOG}.nnue)
  endif()
  execute_process(COMMAND ${RUNNER} ${PROGRAM} ${arguments}
    OUTPUT_FILE ${log} ERROR_FILE ${log}.err RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(READ ${log}.err err)
    message(FATAL_ERROR "the training run (${PROGRAM} ${arguments}) failed: ${status}\n${err}")
  endif()
endforeach()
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
