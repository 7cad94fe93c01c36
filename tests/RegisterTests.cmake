# Run after a test program is linked: lists its tests and writes the CTest file
# that registers them, in two forms.
#  - One entry per test suite, "<program>:<Suite>", labelled "suite": the suite's
#    tests run in one process, so a sanitized program's start-up (mapping,
#    relocation, the leak check at exit) is paid once per suite, not once per
#    test. A failing test names itself in the output (GoogleTest's "[  FAILED  ]"
#    lines, shown by --output-on-failure).
#  - One entry per test, "<Suite>.<Test>", labelled "each", for running a single
#    test with ctest -R. ./test.sh leaves these out (ctest -LE each), since the
#    suites run the same tests.
#
#   cmake -D PROGRAM=<test program> -D NAME=<short name> -D WORKING_DIRECTORY=<dir>
#         -D OUTPUT=<file> -P RegisterTests.cmake

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${PROGRAM} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${PROGRAM} failed (${status}):\n${listing}")
endif()

# The listing: a suite line "Suite." then its tests indented by two spaces, either
# with a "  # parameter" comment for parameterised tests.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(script "")
set(suite "")
set(count 0)
macro(flush_suite)
  if(NOT suite STREQUAL "")
    string(APPEND script
      "add_test([==[${NAME}:${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${NAME}:${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " LABELS suite TIMEOUT 900 COST ${count})\n")
  endif()
endmacro()

foreach(line IN LISTS lines)
  string(REGEX REPLACE "  #.*$" "" line "${line}")
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.$")
    flush_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(count 0)
  elseif(line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)$" AND NOT suite STREQUAL "")
    set(test "${suite}.${CMAKE_MATCH_1}")
    math(EXPR count "${count} + 1")
    string(APPEND script
      "add_test([==[${test}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${test}]==])\n"
      "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " LABELS each TIMEOUT 120 SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
  endif()
endforeach()
flush_suite()

file(WRITE "${OUTPUT}" "${script}")
