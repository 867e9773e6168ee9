# What every test gets, whatever declares it: a label for its kind, so that
# `ctest -L <kind>` runs those alone, and a timeout, so that a hung test
# fails in minutes instead of after CTest's default of 1,500 s.
#
#   cases   one grammar case (cli_parse --exact NAME)
#   unit    one GoogleTest test of text/, argparse/, grammar/ or runner/
#   e2e     a whole executable driven from outside (tests/e2e/, the runner's
#           fixture cases, the whole case run)
#   fuzz    a fuzz target replaying its seeds
#
# A sanitized build labels every test "sanitizer" as well.
include_guard(GLOBAL)

# Far above the slowest test's time (under ThreadSanitizer, about 6 s on two
# processors); a guard against hangs, not a measurement. A test's own
# TIMEOUT wins over `ctest --timeout`: a shorter one is set here
# (-DQUORL_TEST_TIMEOUT=N).
set(QUORL_TEST_TIMEOUT 300 CACHE STRING "Seconds CTest gives each test before it kills it")
# A case still running this long fails, reported with what it wrote
# (QUORL_TEST_CASE_TIMEOUT), a minute before CTest would end its whole test
# without a word (CTest kills a test at its timeout). A QUORL_TEST_CASE_TIMEOUT
# in CTest's own environment wins (cmake/QuorlDiscoverCases.cmake).
set(QUORL_CASE_TIME_LIMIT 240 CACHE STRING
    "Seconds each case of a CTest test may run (its QUORL_TEST_CASE_TIMEOUT)")
# Both as the runner reads QUORL_TEST_CASE_TIMEOUT: whole seconds from 1 to
# 4294967295.
foreach(_quorl_limit IN ITEMS QUORL_TEST_TIMEOUT QUORL_CASE_TIME_LIMIT)
  if(NOT "${${_quorl_limit}}" MATCHES "^[1-9][0-9]*$" OR "${${_quorl_limit}}" GREATER 4294967295)
    message(FATAL_ERROR "${_quorl_limit} must be a whole number of seconds from 1 to "
                        "4294967295, not '${${_quorl_limit}}'")
  endif()
endforeach()
if(NOT QUORL_CASE_TIME_LIMIT LESS QUORL_TEST_TIMEOUT)
  message(WARNING "QUORL_CASE_TIME_LIMIT (${QUORL_CASE_TIME_LIMIT} s) is not below "
                  "QUORL_TEST_TIMEOUT (${QUORL_TEST_TIMEOUT} s): CTest kills a test whose "
                  "case hangs before the case can be reported")
endif()

if(QUORL_SANITIZE)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY LABELS sanitizer)
endif()

# Sets <out_var> to the test properties of a test of <kind>, for
# set_tests_properties(... PROPERTIES ${<out_var>}) or a discovery's PROPERTIES.
function(quorl_test_properties kind out_var)
  set(${out_var} LABELS ${kind} TIMEOUT ${QUORL_TEST_TIMEOUT} PARENT_SCOPE)
endfunction()

# quorl_unit_tests(<target>): <target>, an executable of GoogleTest tests, is
# linked with GoogleTest's main and each of its tests becomes a CTest test
# labelled "unit". A new *_test.cpp added to <target> needs nothing more.
function(quorl_unit_tests target)
  target_link_libraries(${target} PRIVATE quorl_warnings GTest::gtest_main)
  quorl_test_properties(unit properties)
  # Listing the tests runs the executable at build time; a sanitized one on
  # a busy machine needs more than the default 5 s.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
