# QUORL_UPDATE_GOLDENS_COMMAND: the command, run from the project folder, that
# rewrites every golden file from what this build tree prints (the target
# update_goldens, tests/CMakeLists.txt), as a failing golden test shows it: by
# the build preset whose folder this is, else by the folder.
file(READ ${PROJECT_SOURCE_DIR}/CMakePresets.json _quorl_presets)
file(RELATIVE_PATH _quorl_build_dir ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
if(_quorl_build_dir MATCHES "^\\.\\./")
  set(_quorl_build_dir ${CMAKE_BINARY_DIR})
endif()
set(QUORL_UPDATE_GOLDENS_COMMAND "cmake --build ${_quorl_build_dir} --target update_goldens")
string(JSON _quorl_count LENGTH "${_quorl_presets}" buildPresets)
math(EXPR _quorl_last "${_quorl_count} - 1")
foreach(_quorl_index RANGE ${_quorl_last})
  string(JSON _quorl_build GET "${_quorl_presets}" buildPresets ${_quorl_index} name)
  string(JSON _quorl_configure GET "${_quorl_presets}" buildPresets ${_quorl_index}
         configurePreset)
  string(JSON _quorl_configures LENGTH "${_quorl_presets}" configurePresets)
  math(EXPR _quorl_configures "${_quorl_configures} - 1")
  foreach(_quorl_at RANGE ${_quorl_configures})
    string(JSON _quorl_name GET "${_quorl_presets}" configurePresets ${_quorl_at} name)
    string(JSON _quorl_dir ERROR_VARIABLE _quorl_none
           GET "${_quorl_presets}" configurePresets ${_quorl_at} binaryDir)
    string(REPLACE "\${sourceDir}" "${PROJECT_SOURCE_DIR}" _quorl_dir "${_quorl_dir}")
    if(_quorl_name STREQUAL _quorl_configure AND _quorl_dir STREQUAL CMAKE_BINARY_DIR)
      set(QUORL_UPDATE_GOLDENS_COMMAND
          "cmake --build --preset ${_quorl_build} --target update_goldens")
    endif()
  endforeach()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CMakePresets.json)
