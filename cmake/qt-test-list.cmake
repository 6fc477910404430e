# Writes OUT, the CTest file of the test functions of the Qt Test program
# TEST_EXE: a test PREFIX.function running just that function, and the
# test names in zelk_qt_tests.  Run by zelk_qt_test_functions after each build.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${TEST_EXE} -functions
  OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXE} -functions failed (${status}):\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listed}")
set(content "set(zelk_qt_tests)\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z_0-9]*)\\(\\)$")
    set(name "${PREFIX}.${CMAKE_MATCH_1}")
    string(APPEND content "add_test([=[${name}]=] [=[${TEST_EXE}]=] [=[${CMAKE_MATCH_1}]=])\n")
    string(APPEND content "list(APPEND zelk_qt_tests [=[${name}]=])\n")
  endif()
endforeach()
if(NOT content MATCHES "add_test")
  message(FATAL_ERROR "${TEST_EXE} -functions listed no test function")
endif()
file(WRITE "${OUT}.new" "${content}")
file(RENAME "${OUT}.new" "${OUT}")
