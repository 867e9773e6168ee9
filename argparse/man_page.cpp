#include "argparse/man_page.h"

#include <algorithm>

#include "argparse/reference.h"

namespace argparse {

namespace {

enum class Dashes : bool { AsHyphens, AsMinus };

// `text` for a roff text line or macro argument. A line may not start with
// a control character, a backslash starts an escape, and in names and usage
// a dash is the minus sign users type (`\-`), not a typographic hyphen.
void append_roff(std::string& out, std::string_view text, Dashes dashes = Dashes::AsHyphens) {
  bool line_start = out.empty() || out.back() == '\n';
  for (const char c : text) {
    if (line_start && (c == '.' || c == '\'')) {
      out += "\\&";
    }
    line_start = c == '\n';
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && dashes == Dashes::AsMinus) {
      out += "\\-";
    } else if (c == '"') {
      out += "\\(dq";
    } else {
      out += c;
    }
  }
}

void append_line(std::string& out, std::string_view text) {
  append_roff(out, text);
  out += '\n';
}

// One item of a list: its display in bold, its help below it.
void append_man_item(std::string& out, const reference::Item& item) {
  out += ".TP\n\\fB";
  append_roff(out, item.display, Dashes::AsMinus);
  out += "\\fR\n";
  if (!item.help.empty()) {
    append_line(out, item.help);
  }
}

// `heading` (a section request or a paragraph title) and the items under
// it, or nothing when there are none.
void append_man_items(std::string& out, std::string_view heading,
                      const std::vector<reference::Item>& items) {
  reference::append_section(out, heading, items, append_man_item);
}

// "quorl live start [OPTIONS] <ID>" with the command in bold.
void append_usage(std::string& out, std::string_view path, std::string_view usage) {
  out += "\\fB";
  append_roff(out, path, Dashes::AsMinus);
  out += "\\fR";
  append_roff(out, usage.substr(path.size()), Dashes::AsMinus);
  out += '\n';
}

// Text lines broken at spaces so that none is longer than 80 bytes where
// that is possible (roff fills the lines again when it formats the page).
std::string wrapped(std::string_view page) {
  constexpr std::size_t kWidth = 80;
  std::string out;
  out.reserve(page.size() + page.size() / 32);
  while (!page.empty()) {
    const std::size_t end = page.find('\n');
    std::string_view line = page.substr(0, end);
    page = end == std::string_view::npos ? std::string_view() : page.substr(end + 1);
    const bool text_line = line.empty() || line.front() != '.';
    while (text_line && line.size() > kWidth) {
      const std::size_t space = line.rfind(' ', kWidth);
      if (space == std::string_view::npos || space == 0) {
        break;
      }
      // Spaces around the break go: one at a line's end is flagged, one at
      // a line's start would break the filled text there.
      out += line.substr(0, line.find_last_not_of(' ', space) + 1);
      out += '\n';
      line = line.substr(space);
      line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
      if (!line.empty() && (line.front() == '.' || line.front() == '\'')) {
        out += "\\&";
      }
    }
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace

std::string man_page(const CommandTree& tree, std::string_view date) {
  const reference::Document document = reference::describe(tree);
  std::string out = ".TH ";
  for (const char c : document.name) {
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  out += " 1 \"";
  append_roff(out, date);
  out += "\" ";
  append_roff(out, document.name, Dashes::AsMinus);
  out += " \"User Commands\"\n";

  out += ".SH NAME\n";
  append_roff(out, document.name, Dashes::AsMinus);
  if (!document.about.empty()) {
    out += " \\- ";
    append_roff(out, document.about);
  }
  out += "\n.SH SYNOPSIS\n";
  append_usage(out, document.name, document.synopsis);
  if (!document.about.empty()) {
    out += ".SH DESCRIPTION\n";
    append_line(out, document.about);
  }
  append_man_items(out, ".SH ARGUMENTS\n", document.arguments);
  append_man_items(out, ".SH OPTIONS\n", document.options);
  if (!document.commands.empty()) {
    out += ".SH COMMANDS\n";
  }
  for (const reference::Entry& entry : document.commands) {
    out += ".SS ";
    append_roff(out, entry.path, Dashes::AsMinus);
    out += '\n';
    if (!entry.about.empty()) {
      append_line(out, entry.about);
      out += ".PP\n";
    }
    append_usage(out, entry.path, entry.usage);
    append_man_items(out, ".PP\nArguments:\n", entry.arguments);
    append_man_items(out, ".PP\nOptions:\n", entry.options);
  }
  return wrapped(out);
}

}  // namespace argparse
