// How the runner's fixtures declare their cases: a plain test whose body is
// declared as "void NAME()" at the start of `line` in `source_path`, so
// that its name starts at column 6.
#pragma once

#include <cstdint>
#include <string_view>

#include "runner/case.h"

constexpr runner::CaseDescriptor fixture_case(std::string_view source_path, std::string_view name,
                                              std::uint32_t line, void (*body)()) {
  runner::CaseDescriptor descriptor;
  descriptor.name = name;
  descriptor.source_path = source_path;
  descriptor.start_line = line;
  descriptor.start_col = 6;  // after "void "
  descriptor.end_line = line;
  descriptor.end_col = 6 + static_cast<std::uint32_t>(name.size());
  descriptor.body = body;
  return descriptor;
}
