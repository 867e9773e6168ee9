#include "runner/run/failure.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <typeinfo>
#include <vector>

#include "runner/concat.h"
#include "runner/environment.h"
#include "runner/run/capture.h"
#include "runner/run/frame_names.h"
#include "runner/write.h"

namespace runner {

namespace {

constexpr std::string_view kThisFile = "runner/run/failure.cpp";
constexpr auto kBacktraceNote =
    fixed_concat<128>({"note: run with `", variable_name(Variable::Backtrace),
                       "=1` environment variable to display a backtrace\n"});
constexpr auto kShortBacktraceNote =
    fixed_concat<128>({"note: Some details are omitted, run with `",
                       variable_name(Variable::Backtrace), "=full` for a verbose backtrace.\n"});

// Held while a failure report is written, so reports never mix. Recursive:
// the failure hook may run while its own thread is writing a report.
std::recursive_mutex& failure_lock() {
  static auto* const lock = new std::recursive_mutex;  // never destroyed
  return *lock;
}

std::atomic<bool> g_note_shown{false};

thread_local std::string_view t_thread_name;
thread_local bool t_named = false;
thread_local const CaseDescriptor* t_case = nullptr;
thread_local bool t_in_hook = false;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A function of the runner: its qualified name (after any return type of a
// template) starts with "runner::".
bool is_runner_frame(std::string_view name) {
  name = name.substr(0, name.find('<'));
  name = name.substr(0, name.find('('));
  if (starts_with(name, "runner::"))
    return true;
  const std::size_t space = name.find(' ');
  return space != std::string_view::npos && starts_with(name.substr(space + 1), "runner::");
}

std::string render_backtrace(void* const* frames, int count, BacktraceStyle style) {
  const std::vector<std::string> names =
      frame_names(std::span<void* const>(frames, static_cast<std::size_t>(count)));
  std::size_t first = 0;
  std::size_t last = names.size();
  if (style == BacktraceStyle::Short) {
    // Keep the case's own frames: drop everything from the frame that
    // called the case body down, and the runner's frames on top (the
    // recording, the failure, the check) with whatever sits above them
    // (in sanitizer builds, the sanitizer's own backtrace(), named or not).
    // The cut comes first: when a check is the body's tail call, no frame
    // of the case is left above it.
    for (std::size_t i = 0; i < last; ++i) {
      if (starts_with(names[i], "runner::detail::call_case_body")) {
        last = i;
        break;
      }
    }
    std::size_t runner_top = first;
    while (runner_top < last && !is_runner_frame(names[runner_top]))
      ++runner_top;
    if (runner_top < last)
      first = runner_top;
    while (first < last && is_runner_frame(names[first]))
      ++first;
  }
  std::string text = "stack backtrace:\n";
  char index[32];
  for (std::size_t i = first; i < last; ++i) {
    std::snprintf(index, sizeof index, "%4zu: ", i - first);
    text += index;
    text += names[i];
    text += '\n';
  }
  if (style == BacktraceStyle::Short) {
    text += kShortBacktraceNote.view();
  }
  return text;
}

// Assembles the report in a fixed buffer so that it goes out in one write;
// a report too long for it is written piece by piece.
class ReportBuffer {
 public:
  void add(std::string_view piece) {
    pieces_[count_++] = piece;
    if (size_ + piece.size() > sizeof data_) {
      overflow_ = true;
      return;
    }
    piece.copy(data_ + size_, piece.size());
    size_ += piece.size();
  }
  void emit_all() const {
    if (!overflow_) {
      eprint(std::string_view(data_, size_));
      return;
    }
    for (std::size_t i = 0; i < count_; ++i)
      eprint(pieces_[i]);
  }

 private:
  char data_[512];
  std::size_t size_ = 0;
  bool overflow_ = false;
  std::string_view pieces_[16];
  std::size_t count_ = 0;
};

}  // namespace

std::string_view current_thread_name() noexcept {
  if (t_named)
    return t_thread_name;
  if (::gettid() == ::getpid())
    return "main";
  return "<unnamed>";
}

void set_current_thread_name(std::string_view name) noexcept {
  t_thread_name = name;
  t_named = true;
}

void set_current_case(const CaseDescriptor* descriptor) noexcept {
  t_case = descriptor;
}

std::string failure_report_text(std::string_view thread_name, long thread_id,
                                const FailureSite& site, std::string_view message) {
  std::string text = "\nthread '";
  text += thread_name;
  text += concat({"' (", std::to_string(thread_id), ") panicked at "});
  text += site.path;
  text += concat({":", std::to_string(site.line), ":", std::to_string(site.column), ":\n"});
  text += message;
  text += '\n';
  return text;
}

void report_failure(const FailureSite& site, std::string_view message, bool use_recorded_stack) {
  std::lock_guard<std::recursive_mutex> hold(failure_lock());
  const std::string tid = std::to_string(static_cast<long>(::gettid()));
  const std::string line = std::to_string(site.line);
  const std::string column = std::to_string(site.column);
  ReportBuffer report;
  for (std::string_view piece :
       {std::string_view("\nthread '"), current_thread_name(), std::string_view("' ("),
        std::string_view(tid), std::string_view(") panicked at "), site.path, std::string_view(":"),
        std::string_view(line), std::string_view(":"), std::string_view(column),
        std::string_view(":\n"), message, std::string_view("\n")}) {
    report.add(piece);
  }
  report.emit_all();

  const BacktraceStyle style = backtrace_style();
  if (style == BacktraceStyle::Off) {
    if (!g_note_shown.exchange(true))
      eprint(kBacktraceNote.view());
    return;
  }
  const std::span<void* const> recorded = recorded_failure_stack();
  if (use_recorded_stack && !recorded.empty()) {
    eprint(render_backtrace(recorded.data(), static_cast<int>(recorded.size()), style));
  } else {
    void* frames[kMaxBacktraceFrames];
    const int count = ::backtrace(frames, kMaxBacktraceFrames);
    eprint(render_backtrace(frames, count, style));
  }
}

void fail_on_main_thread(std::string_view path, SourceLocation where, std::string_view message) {
  report_failure({path, where.line, where.column}, message);
  std::fflush(nullptr);
  ::_exit(101);
}

std::string current_exception_type_name() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type != nullptr ? demangled(type->name()) : std::string("unknown");
}

namespace {

[[noreturn]] void failure_hook() {
  if (t_in_hook)
    ::_exit(101);  // the hook itself failed
  t_in_hook = true;
  std::lock_guard<std::recursive_mutex> hold(failure_lock());
  std::fflush(nullptr);
  // The captured output first, so that it is not lost; then the report
  // goes to standard error.
  const std::string captured = abandon_capture();
  if (!captured.empty())
    (void)write_all(STDOUT_FILENO, captured);

  const CaseDescriptor* descriptor = t_case;
  FailureSite site{kThisFile, static_cast<std::uint32_t>(__LINE__), 1};
  if (descriptor != nullptr) {
    site = {descriptor->source_path, descriptor->start_line, descriptor->start_col};
  }
  std::string message = "terminate called without an active exception";
  bool recorded = false;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const CaseFailure& failure) {
      message = failure.message();
      site.path = descriptor != nullptr ? descriptor->source_path : std::string_view("<unknown>");
      site.line = failure.location().line;
      site.column = failure.location().column;
      recorded = true;
    } catch (const std::exception& error) {
      message = error.what();
    } catch (...) {
      message = concat({"uncaught exception of type ", current_exception_type_name()});
    }
  }
  report_failure(site, message, recorded);
  ::_exit(101);
}

}  // namespace

void install_failure_hook() {
  std::set_terminate(failure_hook);
}

void reset_backtrace_note_for_testing() noexcept {
  g_note_shown.store(false);
}

}  // namespace runner
