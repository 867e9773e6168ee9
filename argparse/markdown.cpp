#include "argparse/markdown.h"

#include <algorithm>

#include "argparse/reference.h"

namespace argparse {

namespace {

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// `text` as Markdown prose on one line: characters that would start
// markup are escaped (an underscore inside a word starts none), and line
// breaks become spaces, so that the text may stand in a list item or a
// table cell.
void append_text(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r' || c == '\t') {
      out += ' ';
      continue;
    }
    const bool inside_word =
        c == '_' && i > 0 && i + 1 < text.size() && is_alnum(text[i - 1]) && is_alnum(text[i + 1]);
    const bool markup = c == '\\' || c == '`' || c == '*' || c == '_' || c == '[' || c == ']' ||
                        c == '<' || c == '>' || c == '|' || c == '#';
    if (markup && !inside_word) {
      out += '\\';
    }
    out += c;
  }
}

std::size_t longest_backtick_run(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// `text` as a code span, fenced with more backticks than it holds.
void append_code(std::string& out, std::string_view text) {
  const std::string fence(longest_backtick_run(text) + 1, '`');
  const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`');
  out += fence;
  out += pad ? " " : "";
  out += text;
  out += pad ? " " : "";
  out += fence;
}

void append_code_block(std::string& out, std::string_view text) {
  const std::string fence(std::max<std::size_t>(3, longest_backtick_run(text) + 1), '`');
  out += fence;
  out += "text\n";
  out += text;
  out += '\n';
  out += fence;
  out += "\n\n";
}

// The anchor a heading gets: lower case, spaces as hyphens, other
// punctuation dropped.
std::string anchor(std::string_view heading) {
  std::string out;
  for (const char c : heading) {
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c == ' ') {
      out += '-';
    } else if (is_alnum(c) || c == '-' || c == '_' || (static_cast<unsigned char>(c) & 0x80) != 0) {
      out += c;
    }
  }
  return out;
}

// One item of a list: its display as code, then its help.
void append_item(std::string& out, const reference::Item& item) {
  out += "- ";
  append_code(out, item.display);
  if (!item.help.empty()) {
    out += ": ";
    append_text(out, item.help);
  }
  out += '\n';
}

// `heading` (a section heading or a paragraph title) and a list of the
// items under it, or nothing when there are none.
void append_items(std::string& out, std::string_view heading,
                  const std::vector<reference::Item>& items) {
  reference::append_section(out, heading, items, append_item, "\n");
}

}  // namespace

std::string markdown_reference(const CommandTree& tree) {
  const reference::Document document = reference::describe(tree);
  std::string out = "# ";
  append_text(out, document.name);
  out += "(1)\n\n## Name\n\n";
  append_text(out, document.name);
  if (!document.about.empty()) {
    out += " - ";
    append_text(out, document.about);
  }
  out += "\n\n## Synopsis\n\n";
  append_code_block(out, document.synopsis);
  if (!document.about.empty()) {
    out += "## Description\n\n";
    append_text(out, document.about);
    out += "\n\n";
  }
  append_items(out, "## Arguments\n\n", document.arguments);
  append_items(out, "## Options\n\n", document.options);
  if (document.commands.empty()) {
    return out;
  }
  out += "## Commands\n\n| command | description |\n|---|---|\n";
  for (const reference::Entry& entry : document.commands) {
    out += "| [";
    append_code(out, entry.path);
    out += "](#";
    out += anchor(entry.path);
    out += ") | ";
    append_text(out, entry.about);
    out += " |\n";
  }
  out += '\n';
  for (const reference::Entry& entry : document.commands) {
    out += "### ";
    append_text(out, entry.path);
    out += "\n\n";
    if (!entry.about.empty()) {
      append_text(out, entry.about);
      out += "\n\n";
    }
    append_code_block(out, entry.usage);
    append_items(out, "Arguments:\n\n", entry.arguments);
    append_items(out, "Options:\n\n", entry.options);
  }
  // One line feed at the end, however the last entry ended.
  while (out.size() > 1 && out.back() == '\n' && out[out.size() - 2] == '\n') {
    out.pop_back();
  }
  return out;
}

}  // namespace argparse
