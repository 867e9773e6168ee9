// Colour of outcome words: when to use it and which bytes set and reset it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runner/settings.h"

namespace runner {

// Terminal colour numbers of the outcome words.
enum class TermColor : std::uint8_t { Red = 1, Green = 2, Yellow = 3, Cyan = 6 };

// The bytes that colour a word. With `enabled` off nothing is ever written
// around a word. In console-attribute mode (`flush_around`) the output is
// flushed before every attribute change; on POSIX that mode has no codes.
struct Palette {
  bool enabled = false;
  bool flush_around = false;
  std::array<std::string, 16> set;  // by colour number; empty: cannot set it
  std::string reset;

  static Palette off() { return {}; }
  // Console text attributes: on POSIX they cannot be changed through the
  // output, so this mode writes no codes at all.
  static Palette console_attributes() {
    Palette palette;
    palette.enabled = true;
    palette.flush_around = true;
    return palette;
  }
};

// Colour on or off: always and never are taken as they are; auto colours
// only when capture is on and standard output is a terminal.
bool decide_color(ColorChoice choice, bool no_capture, bool stdout_is_terminal) noexcept;

// What a terminal database entry answers, as the database library gives it:
// a string capability's text, or null or (char*)-1 when the entry lacks it
// or the name is not a string capability; a number, negative when absent.
struct TermEntry {
  std::function<const char*(const char* name)> string;
  std::function<int(const char* name)> number;
};

// The palette of an entry: a colour is set with "setaf" when the entry has
// both "setaf" and "setab" and more "colors" than the colour number; reset is
// the first of "sgr0", "sgr", "op" that it has.
Palette entry_palette(const TermEntry& entry);

// Reads the terminal capability database entry named by `term`. Without a
// readable entry, `msyscon` equal to "mintty.exe" gives a built-in
// eight-colour description; otherwise there is no palette. Must be called
// from one thread at a time (the database library keeps global state).
std::optional<Palette> terminfo_palette(const std::optional<std::string>& term,
                                        const std::optional<std::string>& msyscon);

// The palette of a console formatter: off unless `color_on`; then the
// terminal database entry `terminal` names, else console attributes.
Palette make_palette(bool color_on, const TerminalNames& terminal);

}  // namespace runner
