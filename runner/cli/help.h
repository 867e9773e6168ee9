// The help text of the runner's command line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace runner::cli {

// Re-fills a description: trimmed, split into lines, the words of each line
// packed into lines of at most `width` characters, lines without words
// dropped, lines joined by a line feed and `indent`.
std::string refill_description(std::string_view description, std::size_t width,
                               std::string_view indent);

// The complete help text for `program`: a row per option of the table.
std::string help_text(std::string_view program);

}  // namespace runner::cli
