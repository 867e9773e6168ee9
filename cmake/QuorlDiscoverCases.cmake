# quorl_discover_cases(<target>
#                      [TEST_PREFIX <prefix>]          # default "<target>."
#                      [WORKING_DIRECTORY <dir>]
#                      [DISCOVERY_TIMEOUT <seconds>]   # default 30
#                      [WILL_FAIL <case>...]           # cases expected to fail
#                      [CASE_TIME_LIMIT <seconds>]     # QUORL_TEST_CASE_TIMEOUT of each
#                      [PROPERTIES <name> <value>...]) # set on every discovered test
#
# Registers every case of a case executable (one built on the runner) as a
# CTest test of its own. The cases are discovered when CTest runs, from
# `<exe> --list`, and each runs as `<exe> --exact <case>`, so `ctest -R` and
# `ctest --output-junit` work case by case. A case that the runner reports as
# ignored counts as skipped.
#
# quorl_add_case_run(<name> <target>
#                    [CASE_TIME_LIMIT <seconds>]     # QUORL_TEST_CASE_TIMEOUT of the run
#                    [PROPERTIES <name> <value>...]) # set on the test
#
# Registers the whole run of a case executable, `<exe>` alone, as the CTest
# test <name>.
#
# With CASE_TIME_LIMIT, a case still running that long fails with its
# report, which a timeout of the test above it would end without one. A
# QUORL_TEST_CASE_TIMEOUT in the environment CTest runs in wins over it
# (`QUORL_TEST_CASE_TIMEOUT=3 ctest ...`): the tests are written when CTest
# starts, with the limit only where that environment has none, which
# CTest's ENVIRONMENT properties cannot say.
#
# Also installed with the package QuorlTest, and called from projects that
# take this one in: CTest includes this file from where its functions were
# defined (CMAKE_CURRENT_FUNCTION_LIST_FILE), and it names no other file.
include_guard(GLOBAL)

function(quorl_discover_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
                        "TEST_PREFIX;WORKING_DIRECTORY;DISCOVERY_TIMEOUT;CASE_TIME_LIMIT"
                        "WILL_FAIL;PROPERTIES")
  if(NOT TARGET ${target})
    message(FATAL_ERROR "quorl_discover_cases: ${target} is not a target")
  endif()
  if(NOT DEFINED arg_TEST_PREFIX)
    set(arg_TEST_PREFIX "${target}.")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 30)
  endif()

  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_cases")
  # Lists are handed over as bracket arguments so that no element is split.
  set(will_fail "")
  foreach(item IN LISTS arg_WILL_FAIL)
    string(APPEND will_fail " [==[${item}]==]")
  endforeach()
  set(properties "")
  foreach(item IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()

  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"include([==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])
_quorl_discover_cases_at_test_time(
  EXECUTABLE [==[$<TARGET_FILE:${target}>]==]
  PREFIX [==[${arg_TEST_PREFIX}]==]
  CASE_DIRECTORY [==[${arg_WORKING_DIRECTORY}]==]
  LIST_TIMEOUT [==[${arg_DISCOVERY_TIMEOUT}]==]
  CMAKE [==[${CMAKE_COMMAND}]==]
  OUTPUT [==[${base}_tests.cmake]==]
  CASE_TIME_LIMIT [==[${arg_CASE_TIME_LIMIT}]==]
  FAILING_CASES${will_fail}
  PROPERTIES${properties})
include([==[${base}_tests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

function(quorl_add_case_run name target)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "CASE_TIME_LIMIT" "PROPERTIES")
  if(NOT TARGET ${target})
    message(FATAL_ERROR "quorl_add_case_run: ${target} is not a target")
  endif()
  set(properties "")
  foreach(item IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_run_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"include([==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])
_quorl_add_case_run_at_test_time(
  NAME [==[${name}]==]
  EXECUTABLE [==[$<TARGET_FILE:${target}>]==]
  CASE_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
  CASE_TIME_LIMIT [==[${arg_CASE_TIME_LIMIT}]==]
  PROPERTIES${properties})
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Runs inside CTest: sets <out_var> to the text of `properties` (a list
# variable's name) as bracket arguments, each after a space, with the case
# time limit <limit> unless CTest's environment has one.
function(_quorl_property_text out_var limit properties)
  if(NOT limit STREQUAL "" AND NOT DEFINED ENV{QUORL_TEST_CASE_TIMEOUT})
    list(APPEND ${properties} ENVIRONMENT "QUORL_TEST_CASE_TIMEOUT=${limit}")
  endif()
  set(text "")
  foreach(item IN LISTS ${properties})
    string(APPEND text " [==[${item}]==]")
  endforeach()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# Runs inside CTest: the test of the whole run.
function(_quorl_add_case_run_at_test_time)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;EXECUTABLE;CASE_DIRECTORY;CASE_TIME_LIMIT"
                        "PROPERTIES")
  _quorl_property_text(property_text "${arg_CASE_TIME_LIMIT}" arg_PROPERTIES)
  cmake_language(EVAL CODE
                 "add_test([==[${arg_NAME}]==] [==[${arg_EXECUTABLE}]==])\n"
                 "set_tests_properties([==[${arg_NAME}]==] PROPERTIES WORKING_DIRECTORY "
                 "[==[${arg_CASE_DIRECTORY}]==]${property_text})")
endfunction()

# Runs inside CTest: lists the cases and writes one add_test per case. Its
# keywords are no test property's name, so that PROPERTIES may hold any.
function(_quorl_discover_cases_at_test_time)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "EXECUTABLE;PREFIX;CASE_DIRECTORY;LIST_TIMEOUT;CMAKE;OUTPUT;CASE_TIME_LIMIT"
                        "FAILING_CASES;PROPERTIES")
  _quorl_property_text(property_text "${arg_CASE_TIME_LIMIT}" arg_PROPERTIES)

  set(script "")
  if(NOT EXISTS "${arg_EXECUTABLE}")
    string(APPEND script "add_test([==[${arg_PREFIX}NOT_BUILT]==] [==[${arg_EXECUTABLE}]==])\n")
    if(NOT property_text STREQUAL "")
      string(APPEND script
             "set_tests_properties([==[${arg_PREFIX}NOT_BUILT]==] PROPERTIES${property_text})\n")
    endif()
    file(WRITE "${arg_OUTPUT}" "${script}")
    return()
  endif()

  execute_process(
    COMMAND "${arg_EXECUTABLE}" --list
    WORKING_DIRECTORY "${arg_CASE_DIRECTORY}"
    TIMEOUT ${arg_LIST_TIMEOUT}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    # A test that fails and shows why, instead of silently losing the cases.
    string(REPLACE "]==]" "] ==]" errors "${errors}")
    string(APPEND script
           "add_test([==[${arg_PREFIX}DISCOVERY_FAILED]==] [==[${arg_CMAKE}]==] -E echo "
           "[==[`${arg_EXECUTABLE} --list` failed (${result}): ${errors}]==])\n"
           "set_tests_properties([==[${arg_PREFIX}DISCOVERY_FAILED]==] PROPERTIES "
           "FAIL_REGULAR_EXPRESSION [==[failed]==]${property_text})\n")
    file(WRITE "${arg_OUTPUT}" "${script}")
    return()
  endif()

  # One "<name>: test" line per case; walked line by line so that no name
  # is taken apart as a list.
  set(rest "${listing}")
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" newline)
    if(newline EQUAL -1)
      set(line "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${newline} line)
      math(EXPR newline "${newline} + 1")
      string(SUBSTRING "${rest}" ${newline} -1 rest)
    endif()
    if(NOT line MATCHES "^(.+): test$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(test_name "${arg_PREFIX}${name}")
    # A name that looks like an option is passed after "--".
    if(name MATCHES "^-")
      set(exact_args "--exact -- [==[${name}]==]")
    else()
      set(exact_args "--exact [==[${name}]==]")
    endif()
    string(APPEND script
           "add_test([==[${test_name}]==] [==[${arg_EXECUTABLE}]==] ${exact_args})\n"
           "set_tests_properties([==[${test_name}]==] PROPERTIES WORKING_DIRECTORY "
           "[==[${arg_CASE_DIRECTORY}]==] SKIP_REGULAR_EXPRESSION "
           "[==[test result: ok\\. 0 passed. 0 failed. 1 ignored.]==]")
    list(FIND arg_FAILING_CASES "${name}" will_fail_index)
    if(NOT will_fail_index EQUAL -1)
      string(APPEND script " WILL_FAIL TRUE")
    endif()
    string(APPEND script "${property_text})\n")
  endwhile()
  file(WRITE "${arg_OUTPUT}" "${script}")
endfunction()
