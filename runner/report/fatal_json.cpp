// The `json` report of a case that ends the process, written from a signal
// handler: no allocation but a mapping of the line's own size, no lock.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "runner/report/machine_formatters.h"
#include "runner/write.h"
#include "text/utf8.h"

namespace runner {
namespace {

// Where a line's pieces go: counted when there is no room yet, copied once
// there is.
class LineBytes {
 public:
  void operator()(std::string_view piece) noexcept {
    if (room_ != nullptr)
      std::memcpy(room_ + size_, piece.data(), piece.size());
    size_ += piece.size();
  }
  std::size_t size() const noexcept { return size_; }
  // From now on the pieces are copied to `room`, from its start.
  void copy_to(char* room) noexcept {
    room_ = room;
    size_ = 0;
  }

 private:
  char* room_ = nullptr;
  std::size_t size_ = 0;
};

// `bytes` as the body of a JSON string, escaped as the json report
// escapes: quote, backslash, the named controls, any other byte below
// 0x20 and 0x7F as \u00XX. With `lossy`, each ill-formed UTF-8 subsequence
// is U+FFFD first, as a case's output is.
template <class Out>
void put_json_text(Out& out, std::string_view bytes, bool lossy) noexcept {
  constexpr char kHex[] = "0123456789abcdef";
  while (!bytes.empty()) {
    const text::LossyPiece piece =
        lossy ? text::first_lossy_piece(bytes) : text::LossyPiece{bytes.size(), false};
    if (piece.replaced) {
      out("\xEF\xBF\xBD");
      bytes.remove_prefix(piece.size);
      continue;
    }
    std::string_view run = bytes.substr(0, piece.size);
    bytes.remove_prefix(piece.size);
    std::size_t plain = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
      const auto byte = static_cast<unsigned char>(run[i]);
      const bool escaped = byte < 0x20 || byte == 0x7F || byte == '"' || byte == '\\';
      if (!escaped)
        continue;
      out(run.substr(plain, i - plain));
      plain = i + 1;
      switch (byte) {
        case '"':
          out("\\\"");
          break;
        case '\\':
          out("\\\\");
          break;
        case 0x08:
          out("\\b");
          break;
        case 0x09:
          out("\\t");
          break;
        case 0x0A:
          out("\\n");
          break;
        case 0x0C:
          out("\\f");
          break;
        case 0x0D:
          out("\\r");
          break;
        default: {
          const char code[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
          out(std::string_view(code, sizeof code));
        }
      }
    }
    out(run.substr(plain));
  }
}

// The `failed` event of the case `name`, its output `captured` and
// `report`: the line case_end writes for a failed case without a duration.
template <class Out>
void put_failed_event(Out& out, std::string_view name, std::string_view captured,
                      std::string_view report) noexcept {
  out("{ \"type\": \"test\", \"name\": \"");
  put_json_text(out, name, false);
  out("\", \"event\": \"failed\", \"stdout\": \"");
  put_json_text(out, captured, true);
  put_json_text(out, report, true);
  out("\" }\n");
}

// Writes the event in one write, from a mapping of its size; without one,
// in pieces.
void write_failed_event(std::string_view name, std::string_view captured,
                        std::string_view report) noexcept {
  LineBytes line;
  put_failed_event(line, name, captured, report);
  const std::size_t size = line.size();
  void* room = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) {
    auto write = [](std::string_view piece) { (void)write_all(STDOUT_FILENO, piece); };
    put_failed_event(write, name, captured, report);
    return;
  }
  line.copy_to(static_cast<char*>(room));
  put_failed_event(line, name, captured, report);
  (void)write_all(STDOUT_FILENO, std::string_view(static_cast<char*>(room), size));
  ::munmap(room, size);
}

}  // namespace

void write_fatal_report_as_json(const FatalReport& fatal) noexcept {
  if (!fatal.case_name.empty()) {
    write_failed_event(fatal.case_name, fatal.captured, fatal.report);
    return;
  }
  if (fatal.running.empty()) {
    // No case to charge it to: the report alone, where reports go.
    (void)write_all(STDERR_FILENO, fatal.report);
    return;
  }
  for (const std::string_view name : fatal.running)
    write_failed_event(name, {}, fatal.report);
}

}  // namespace runner
