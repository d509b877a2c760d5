# Runs solve_lines over a request file and compares its output with the
# expected responses.
#   cmake -DSOLVE_LINES=... -DPACK=... -DREQUESTS=... -DEXPECTED=... -DACTUAL=... -P run_golden.cmake
# With -DMODEL=ID instead of -DPACK, the registered model ID answers;
# -DEXTRA_ARGS=... passes further options to the driver.
# With KO_GOLDEN_UPDATE=1 in the environment the expected file is rewritten
# with the driver's output instead of compared with it (after a deliberate
# change of behaviour; review the difference before committing it).
if(DEFINED MODEL)
  set(source --model ${MODEL})
else()
  set(source ${PACK})
endif()
execute_process(
  COMMAND ${SOLVE_LINES} ${source} ${EXTRA_ARGS}
  INPUT_FILE ${REQUESTS}
  OUTPUT_FILE ${ACTUAL}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "solve_lines exited with ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${ACTUAL} RESULT_VARIABLE differs)
if(differs AND "$ENV{KO_GOLDEN_UPDATE}" STREQUAL "1")
  file(COPY_FILE ${ACTUAL} ${EXPECTED})
  message(STATUS "updated ${EXPECTED}")
elseif(differs)
  file(READ ${EXPECTED} expected)
  file(READ ${ACTUAL} actual)
  message(FATAL_ERROR "responses differ from ${EXPECTED} (KO_GOLDEN_UPDATE=1 rewrites it)\n"
                      "--- expected\n${expected}--- actual (${ACTUAL})\n${actual}")
endif()
