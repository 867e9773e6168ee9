// Fixtures shared by the runner's unit tests: descriptors, environments and
// sinks that record or fail. Test code only.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "runner/case.h"
#include "runner/report/formatter.h"
#include "runner/report/output.h"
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

// Formatter settings that show the output of passed cases too.
inline FormatterSettings showing_output() {
  FormatterSettings settings;
  settings.show_output = true;
  return settings;
}

// Keeps every write as a piece, and the whole text with "|" for each flush.
class RecordingSink final : public OutputSink {
 public:
  std::vector<std::string> pieces;
  std::string text;

 private:
  std::error_code write_bytes(std::string_view bytes) override {
    pieces.emplace_back(bytes);
    text += bytes;
    return {};
  }
  std::error_code flush_bytes() override {
    text += "|";
    return {};
  }
};

// Accepts `good_writes` writes, then fails each with a broken pipe; counts
// every write it is asked for.
class FailingSink final : public OutputSink {
 public:
  explicit FailingSink(std::size_t good_writes = 0) : good_writes_(good_writes) {}

  std::size_t attempts = 0;
  std::string text;  // what the good writes brought

 private:
  std::error_code write_bytes(std::string_view bytes) override {
    if (++attempts > good_writes_)
      return {EPIPE, std::system_category()};
    text += bytes;
    return {};
  }

  std::size_t good_writes_;
};

}  // namespace runner::test_support
