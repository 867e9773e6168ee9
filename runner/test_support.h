// Fixtures shared by the runner's unit tests: descriptors, environments and
// what a failing body ends with (the report's sinks are in
// report/test_support.h). Test code only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runner/case.h"
#include "runner/environment.h"

namespace runner::test_support {

inline void passing_body() {}

// A plain integration test declared at tests/x.cpp:12:4, its name on that
// line.
inline CaseDescriptor test_case(std::string_view name, void (*body)() = &passing_body) {
  CaseDescriptor descriptor;
  descriptor.name = name;
  descriptor.source_path = "tests/x.cpp";
  descriptor.start_line = 12;
  descriptor.start_col = 4;
  descriptor.end_line = 12;
  descriptor.end_col = 4 + static_cast<std::uint32_t>(name.size());
  descriptor.body = body;
  return descriptor;
}

// Values of the runner's variables, by name.
using Variables = std::map<std::string, std::string, std::less<>>;

// The snapshot holding just `variables`; a name the runner does not read is
// a mistake of the test.
inline Environment env_of(const Variables& variables) {
  Environment environment;
  for (const auto& [name, value] : variables) {
    const std::optional<Variable> variable = find_variable(name);
    if (!variable)
      throw std::invalid_argument("not a variable of the runner: " + name);
    environment[*variable] = value;
  }
  return environment;
}

// The whole content of the file at `path`; empty when there is none.
inline std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// A body that must end with a case failure carrying `message`; `what` says
// what it tries.
struct FailingBody {
  std::string_view what;
  void (*body)();
  std::string_view message;
};

// The message of the case failure `body` ends with; none when it returns.
inline std::optional<std::string> failure_message(void (*body)()) {
  try {
    body();
  } catch (const CaseFailure& failure) {
    return failure.message();
  }
  return std::nullopt;
}

// The line of the check whose failure ends `body`; none when it returns.
inline std::optional<std::uint32_t> failure_line(void (*body)()) {
  try {
    body();
  } catch (const CaseFailure& failure) {
    return failure.location().line;
  }
  return std::nullopt;
}

}  // namespace runner::test_support
