// Fixtures shared by the runner's unit tests: descriptors and environments
// (the report's sinks are in report/test_support.h). Test code only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runner/case.h"
#include "runner/settings.h"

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

using Variables = std::map<std::string, std::string, std::less<>>;

// An environment holding just `variables`.
inline EnvLookup env_of(Variables variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end())
      return std::nullopt;
    return found->second;
  };
}

}  // namespace runner::test_support
