/*
 * Turns a colour choice and the terminal's names into a Palette whose codes are expanded in
 * advance, so colouring a word needs no further database lookup. make_palette looks up nothing
 * when colour is off; otherwise it asks terminfo_palette and falls back to console attributes when
 * that gives none. terminfo_palette loads an entry and passes it to entry_palette as two lookup
 * functions, so the selection rules there also work on entries made by hand.
 */
#include "runner/report/term_color.h"

#include <unistd.h>

#include "runner/concat.h"

// The terminal database header defines many lower-case macros; it is
// included last and only here.
#include <term.h>

namespace runner {

bool decide_color(ColorChoice choice, bool no_capture, bool stdout_is_terminal) noexcept {
  switch (choice) {
    case ColorChoice::Always:
      return true;
    case ColorChoice::Never:
      return false;
    case ColorChoice::Auto:
      break;
  }
  return !no_capture && stdout_is_terminal;
}

namespace {

bool present(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

// Expands a capability with the given first parameter (others zero).
std::string expand(const char* capability, int first) {
  // The result lies in a buffer of the library that a later expansion may overwrite, hence the
  // copy into a string.
  const char* expanded = tiparm(capability, first, 0, 0, 0, 0, 0, 0, 0, 0);
  return expanded != nullptr ? std::string(expanded) : std::string();
}

// Colours 0 to 7 become ESC[30m to ESC[37m, so yellow (3) is ESC[33m; entries 8 to 15 stay empty.
Palette builtin_eight_colors() {
  Palette palette;
  palette.enabled = true;
  for (int color = 0; color < 8; ++color) {
    palette.set[static_cast<std::size_t>(color)] = concat({"\x1b[3", std::to_string(color), "m"});
  }
  palette.reset = "\x1b[0m";
  return palette;
}

}  // namespace

Palette entry_palette(const TermEntry& entry) {
  Palette palette;
  palette.enabled = true;
  const char* setaf = entry.string("setaf");
  const char* setab = entry.string("setab");
  // Stays 0 unless both capabilities are present, and then no colour passes the test below; an
  // absent "colors" is negative and has the same effect.
  int colors = 0;
  if (present(setaf) && present(setab)) {
    colors = entry.number("colors");
  }
  for (int color = 0; color < static_cast<int>(palette.set.size()); ++color) {
    if (color < colors)
      palette.set[static_cast<std::size_t>(color)] = expand(setaf, color);
  }
  for (const char* name : {"sgr0", "sgr", "op"}) {
    const char* capability = entry.string(name);
    if (present(capability)) {
      palette.reset = expand(capability, 0);
      break;
    }
  }
  return palette;
}

std::optional<Palette> terminfo_palette(const std::optional<std::string>& term,
                                        const std::optional<std::string>& msyscon) {
  // Given a place for the status, setupterm returns on failure instead of printing a message and
  // ending the process.
  int status = 0;
  if (term && !term->empty() &&
      setupterm(const_cast<char*>(term->c_str()), STDOUT_FILENO, &status) == 0) {  // 0: OK
    const TermEntry entry{
        [](const char* name) { return tigetstr(const_cast<char*>(name)); },
        [](const char* name) { return tigetnum(const_cast<char*>(name)); },
    };
    // Must come before del_curterm: the lookups read the current entry, and their strings belong
    // to it.
    Palette palette = entry_palette(entry);
    del_curterm(cur_term);
    return palette;
  }
  if (msyscon && *msyscon == "mintty.exe")
    return builtin_eight_colors();
  return std::nullopt;
}

Palette make_palette(bool color_on, const TerminalNames& terminal) {
  if (!color_on)
    return Palette::off();
  if (auto palette = terminfo_palette(terminal.term, terminal.msyscon))
    return *palette;
  return Palette::console_attributes();
}

}  // namespace runner
