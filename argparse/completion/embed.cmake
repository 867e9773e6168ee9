# Writes OUTPUT, a header holding each engine of this folder as a
# std::string_view constant (kBashEngine, kZshEngine, kFishEngine), so that
# the scripts are edited, and checked, as the shell files they are:
#   cmake -DOUTPUT=generated/completion_engines.h -P argparse/completion/embed.cmake
cmake_minimum_required(VERSION 3.25)

set(_text "// Generated from argparse/completion/engine.* by argparse/completion/embed.cmake:\n")
string(APPEND _text "// edit the engines, not this file.\n#pragma once\n\n#include <string_view>\n\n")
string(APPEND _text "namespace argparse::completion_engines {\n")
foreach(_shell IN ITEMS bash zsh fish)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/engine.${_shell} _engine)
  # Each engine is a raw string literal; its delimiter must not occur in it.
  string(FIND "${_engine}" ")ENGINE\"" _clash)
  if(NOT _clash EQUAL -1)
    message(FATAL_ERROR "engine.${_shell} holds )ENGINE\", which ends a raw string literal")
  endif()
  string(SUBSTRING ${_shell} 0 1 _first)
  string(TOUPPER ${_first} _first)
  string(SUBSTRING ${_shell} 1 -1 _rest)
  string(APPEND _text "\ninline constexpr std::string_view k${_first}${_rest}Engine = R\"ENGINE(${_engine})ENGINE\";\n")
endforeach()
string(APPEND _text "\n}  // namespace argparse::completion_engines\n")

# An unchanged header is left alone, so nothing that includes it rebuilds.
set(_old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} _old)
endif()
if(NOT _old STREQUAL _text)
  file(WRITE ${OUTPUT} "${_text}")
endif()
