# The test runner as an installed package, QuorlTest (QUORL_TEST_INSTALL, on
# when this project is the top one):
#
#   cmake --install <build> --prefix P
#
#   P/include/quorl-test/runner/*.h, text/*.h   what a case file includes, alone
#   P/lib/libquorl_*.a                           the runner's static libraries
#   P/lib/cmake/QuorlTest/                       find_package(QuorlTest CONFIG):
#                                                QuorlTest::runner, QuorlTest::main,
#                                                quorl_add_test_executable,
#                                                quorl_discover_cases
#   P/lib/pkgconfig/quorl-test.pc, quorl-test-main.pc
#
# The internal libraries are installed as what QuorlTest::runner links, and
# nothing else: no include directory, no target a consumer names.
include_guard(GLOBAL)

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_quorl_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QuorlTest)
set(_quorl_internal_libraries quorl_runner quorl_runner_cli quorl_runner_report quorl_runner_run
                              quorl_runner_base quorl_text)

install(TARGETS quorl_test_runner quorl_test_main ${_quorl_internal_libraries}
        EXPORT QuorlTestTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorl-test)
install(EXPORT QuorlTestTargets NAMESPACE QuorlTest:: DESTINATION ${_quorl_package_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuorlTestConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/QuorlTestConfig.cmake
                              INSTALL_DESTINATION ${_quorl_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorlTestConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorlTestConfig.cmake
              ${PROJECT_BINARY_DIR}/QuorlTestConfigVersion.cmake
              ${CMAKE_CURRENT_LIST_DIR}/QuorlDiscoverCases.cmake
              ${CMAKE_CURRENT_LIST_DIR}/QuorlAddTestExecutable.cmake
        DESTINATION ${_quorl_package_dir})

# pkg-config: the prefix is found from the .pc file's own place, so that
# `cmake --install --prefix` anywhere gives files that are right there.
file(RELATIVE_PATH QUORL_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(_quorl_pc IN ITEMS quorl-test quorl-test-main)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${_quorl_pc}.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/${_quorl_pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${_quorl_pc}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
