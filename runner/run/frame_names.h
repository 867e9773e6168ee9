// Names of the frames of a backtrace, looked up when one is printed.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace runner {

// The demangled function name of each frame ("<unknown>", with the file of
// the module when there is one, where no name is found). Every frame but
// the first is a return address and is looked up one byte back, at its call.
//
// Names come from the symbol tables of the executable and its libraries,
// static functions included, read through libdw, which is loaded at the
// first call: a run that prints no backtrace never loads it. Where libdw
// cannot be loaded, only exported names are found.
std::vector<std::string> frame_names(std::span<void* const> frames);

// Whether frame_names() reads the symbol tables (libdw could be loaded),
// and so names static functions too, not only exported ones.
bool names_static_functions();

// A mangled symbol or type name demangled; any other name as it is.
std::string demangled(const char* name);

}  // namespace runner
