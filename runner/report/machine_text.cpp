// Escaping, CDATA wrapping and JUnit names of the machine formats.
#include "runner/report/machine_text.h"

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "text/utf8.h"

namespace runner {
namespace detail {
namespace {

// Replaces each match from left to right and never looks again at text it has inserted, so `to`
// may itself contain `from`, as the "]]>" replacement in cdata_wrapped does. `from` must not be
// empty: an empty match would not move pos, and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos)
      break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

// Returns a view into `s`, valid only as long as its characters are; text of nothing but
// whitespace gives an empty view.
std::string_view trim_whitespace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos)
    return {};
  const std::size_t last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

}  // namespace

void append_json_escaped(std::string& out, std::string_view bytes) {
  constexpr char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the "< 0x20" test below,
    // so the comparison needs the unsigned value.
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
}

std::string json_escaped(std::string_view bytes) {
  std::string out;
  append_json_escaped(out, bytes);
  return out;
}

void append_xml_chars(std::string& out, std::string_view bytes) {
  // Repairing the UTF-8 comes first, because the three-byte comparison below relies on well-formed
  // text.
  const std::string lossy = text::to_lossy_utf8(bytes);
  const std::string_view view = lossy;
  for (std::size_t i = 0; i < view.size(); ++i) {
    const auto byte = static_cast<unsigned char>(view[i]);
    // Near the end substr returns fewer than three bytes, which then match neither sequence.
    const std::string_view three = view.substr(i, 3);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
      // The control picture U+2400+byte, in UTF-8: E2 90 80+byte.
      out += "\xE2\x90";
      // For ESC, 0x80 + 0x1B is 0x9B. The largest control, 0x1F, gives 0x9F, still a valid UTF-8
      // continuation byte.
      out += static_cast<char>(0x80 + byte);
    } else if (three == "\xEF\xBF\xBE" || three == "\xEF\xBF\xBF") {
      // U+FFFE, U+FFFF (the text is well-formed: 0xEF starts a character).
      out += "\xEF\xBF\xBD";
      // Skips two of the three bytes; the loop's own increment skips the other.
      i += 2;
    } else {
      out += view[i];
    }
  }
}

std::string xml_chars(std::string_view bytes) {
  std::string out;
  append_xml_chars(out, bytes);
  return out;
}

void append_xml_escaped(std::string& out, std::string_view value) {
  // Going byte by byte cannot break a multi-byte character, since all of its bytes are 0x80 or
  // above and match no case here.
  for (const char c : xml_chars(value)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      default:
        out += c;
    }
  }
}

std::string xml_escaped(std::string_view value) {
  std::string out;
  append_xml_escaped(out, value);
  return out;
}

// The order of the replacements matters. "]]>" is split first, because the later steps insert
// "]]>" themselves and those must stay whole. The last step removes the empty section left between
// two adjacent line feeds, so "a\n\nb" has "&#xA;&#xA;" between its sections. It runs before the
// outer wrapping, so empty text still gives one empty section.
std::string cdata_wrapped(std::string_view text) {
  std::string body = xml_chars(text);
  replace_all(body, "]]>", "]]]]><![CDATA[>");
  replace_all(body, "<?", "<]]><![CDATA[?");
  replace_all(body, "\n", "]]>&#xA;<![CDATA[");
  replace_all(body, "<![CDATA[]]>", "");
  return "<![CDATA[" + body + "]]>";
}

std::pair<std::string, std::string> junit_names(std::string_view name, CaseKind kind) {
  switch (kind) {
    case CaseKind::Integration:
      return {"integration", std::string(name)};
    case CaseKind::Other:
      return {"unknown", std::string(name)};
    case CaseKind::Unit: {
      // Split at every "::" from the left; the last piece is the test name.
      std::vector<std::string_view> pieces;
      std::size_t pos = 0;
      while (true) {
        // In "a:::b" the first match is at 1 and pos moves to 3, which leaves ":b" as the test
        // name.
        const std::size_t hit = name.find("::", pos);
        if (hit == std::string_view::npos)
          break;
        pieces.push_back(name.substr(pos, hit - pos));
        pos = hit + 2;
      }
      if (pieces.empty())
        return {std::string(kUnitClassWithoutPath), std::string(name)};
      // Joins the pieces before the last one again: "a::b::c" gives class "a::b", and pos is 6,
      // where "c" starts.
      std::string class_name;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i != 0)
          class_name += "::";
        class_name += pieces[i];
      }
      return {std::move(class_name), std::string(name.substr(pos))};
    }
    case CaseKind::DocTest: {
      // Only the first " - " splits, so " a  -  b - c " gives "a" and "b - c" after trimming.
      const std::size_t hit = name.find(" - ");
      if (hit == std::string_view::npos) {
        return {std::string(kDocTestClassWithoutSplit), std::string(trim_whitespace(name))};
      }
      return {std::string(trim_whitespace(name.substr(0, hit))),
              std::string(trim_whitespace(name.substr(hit + 3)))};
    }
  }
  // Reached only for a kind that no case above names.
  return {"unknown", std::string(name)};
}

}  // namespace detail

}  // namespace runner
