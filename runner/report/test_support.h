// Fixtures of the report's unit tests: formatter settings, and sinks that
// record or fail. Test code only.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runner/report/formatter.h"
#include "runner/report/output.h"
#include "runner/test_support.h"

namespace runner::test_support {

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
