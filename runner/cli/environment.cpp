// The process environment as the runner reads it.
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "runner/cli/options.h"
#include "text/utf8.h"

namespace runner {

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr)
      return std::nullopt;
    std::string text(value);
    // A value that is not valid UTF-8 counts as unset.
    if (!text::is_valid_utf8(text))
      return std::nullopt;
    return text;
  };
}

}  // namespace runner
