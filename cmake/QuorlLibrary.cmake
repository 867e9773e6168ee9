# How every library of the project is declared:
#
#   quorl_library(<name> SOURCES <source>... [PUBLIC <dep>...] [PRIVATE <dep>...])
#
# A static library, whatever BUILD_SHARED_LIBS a project that takes this one
# in sets. Sources include headers by their path from the project's root,
# which is the library's include directory for it and for whatever uses it
# in this build (never once installed: cmake/QuorlPackage.cmake). It
# compiles with the project's warnings (QUORL_WARNING_OPTIONS, as options of
# its own, so that the installed package names no target of them) and,
# unless QUORL_UNITY_LIBRARIES is off, as one translation unit: its sources
# share the standard and project headers they include, which are most of a
# source's compile, so a fresh build parses them once per library instead of
# once per file. Executables, the case file first, compile on their own.
include_guard(GLOBAL)

option(QUORL_UNITY_LIBRARIES "Compile each library's sources as one translation unit" ON)

function(quorl_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;PUBLIC;PRIVATE")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR "quorl_library(${name} SOURCES ... [PUBLIC ...] [PRIVATE ...]): "
                        "unexpected '${arg_UNPARSED_ARGUMENTS}' or no sources")
  endif()
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_compile_options(${name} PRIVATE ${QUORL_WARNING_OPTIONS})
  target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  if(QUORL_UNITY_LIBRARIES)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
endfunction()
