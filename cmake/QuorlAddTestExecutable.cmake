# quorl_add_test_executable(<name>
#                           SOURCES <source>...
#                           [LIBRARIES <library>...]   # linked too (what the cases test)
#                           [LABELS <label>...]        # the LABELS of each case's test
#                           [CASE_TIME_LIMIT <seconds>] # QUORL_TEST_CASE_TIMEOUT of each
#                           [TIMEOUT <seconds>]        # the TIMEOUT of each case's test
#                           [WILL_FAIL <case>...])     # cases expected to fail
#
# An executable of cases declared with QUORL_TEST (runner/test.h) in its
# SOURCES, linked with QuorlTest::main, whose main runs them, and each of its
# cases a CTest test of its own, <name>.<case> (quorl_discover_cases, which
# says how the cases are found and how CASE_TIME_LIMIT works). Each case's
# place, as its report shows it, is its file's path from the folder of the
# project that calls this (PROJECT_SOURCE_DIR), wherever it is built.
#
# For this project, a project that takes it in (add_subdirectory,
# FetchContent) and one that finds the installed package
# (find_package(QuorlTest)); it needs enable_testing() before it, in the
# folder that calls it, for its tests to reach CTest.
include_guard(GLOBAL)

include(${CMAKE_CURRENT_LIST_DIR}/QuorlDiscoverCases.cmake)

function(quorl_add_test_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CASE_TIME_LIMIT;TIMEOUT"
                        "SOURCES;LIBRARIES;LABELS;WILL_FAIL")
  set(usage "quorl_add_test_executable(<name> SOURCES <source>... [LIBRARIES <library>...] "
            "[LABELS <label>...] [CASE_TIME_LIMIT <seconds>] [TIMEOUT <seconds>] "
            "[WILL_FAIL <case>...])")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quorl_add_test_executable(${name}): unexpected "
                        "'${arg_UNPARSED_ARGUMENTS}'; it takes\n  " ${usage})
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "quorl_add_test_executable(${name}): no SOURCES; it takes\n  " ${usage})
  endif()
  # As the runner reads QUORL_TEST_CASE_TIMEOUT: whole seconds from 1.
  foreach(keyword IN ITEMS CASE_TIME_LIMIT TIMEOUT)
    if(DEFINED arg_${keyword} OR keyword IN_LIST arg_KEYWORDS_MISSING_VALUES)
      if(NOT "${arg_${keyword}}" MATCHES "^[1-9][0-9]*$" OR "${arg_${keyword}}" GREATER 4294967295)
        message(FATAL_ERROR "quorl_add_test_executable(${name}): ${keyword} must be a whole "
                            "number of seconds from 1 to 4294967295, not '${arg_${keyword}}'")
      endif()
    endif()
  endforeach()
  if(DEFINED arg_CASE_TIME_LIMIT AND DEFINED arg_TIMEOUT
     AND NOT arg_CASE_TIME_LIMIT LESS arg_TIMEOUT)
    message(WARNING "quorl_add_test_executable(${name}): CASE_TIME_LIMIT (${arg_CASE_TIME_LIMIT} s) "
                    "is not below TIMEOUT (${arg_TIMEOUT} s): CTest kills a test whose case "
                    "hangs before the case can be reported")
  endif()
  if(NOT TARGET QuorlTest::main)
    message(FATAL_ERROR "quorl_add_test_executable(${name}): there is no QuorlTest::main; "
                        "find_package(QuorlTest CONFIG REQUIRED), or take in the project that "
                        "has it (add_subdirectory, FetchContent), first")
  endif()

  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE QuorlTest::main ${arg_LIBRARIES})
  target_compile_options(${name} PRIVATE "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")

  set(properties "")
  if(arg_LABELS)
    # The whole list as one value: quorl_discover_cases hands each item on
    # as it is.
    string(REPLACE ";" "\\;" labels "${arg_LABELS}")
    list(APPEND properties LABELS "${labels}")
  endif()
  if(DEFINED arg_TIMEOUT)
    list(APPEND properties TIMEOUT ${arg_TIMEOUT})
  endif()
  set(limit "")
  if(DEFINED arg_CASE_TIME_LIMIT)
    set(limit CASE_TIME_LIMIT ${arg_CASE_TIME_LIMIT})
  endif()
  quorl_discover_cases(${name} ${limit} WILL_FAIL ${arg_WILL_FAIL} PROPERTIES ${properties})
endfunction()
