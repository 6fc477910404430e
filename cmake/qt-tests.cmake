# One CTest test for each test function of a Qt Test program, so that the
# functions run side by side.  The functions are listed by the program itself
# (-functions) after each build of it; until it is built, a test named
# <prefix>_NOT_BUILT stands in and fails.
#
#   zelk_qt_test_functions(TARGET PREFIX [PROPERTIES prop value ...])
#
# The tests are named PREFIX.function and get the properties given.
function(zelk_qt_test_functions target prefix)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PROPERTIES")
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_functions.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  set(properties "")
  foreach(p IN LISTS arg_PROPERTIES)
    string(APPEND properties " [=[${p}]=]")
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D "TEST_EXE=$<TARGET_FILE:${target}>" -D "PREFIX=${prefix}" -D "OUT=${list_file}"
            -P ${PROJECT_SOURCE_DIR}/cmake/qt-test-list.cmake
    BYPRODUCTS ${list_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${list_file}\")\n"
    "  include(\"${list_file}\")\n"
    "  set_tests_properties(\${zelk_qt_tests} PROPERTIES${properties})\n"
    "else()\n"
    "  add_test(${prefix}_NOT_BUILT ${prefix}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
