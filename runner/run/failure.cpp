/*
 * Builds failure text along two paths that share one header formatter, FailureReportText. The
 * ordinary path returns a std::string and names the frames of a backtrace; the fatal path fills a
 * caller's fixed buffer and prints raw addresses, which is why prepare_fatal_backtraces must run
 * earlier. Both take the thread's name from thread-local state, and both ask one atomic flag
 * whether the backtrace note is still due. That flag starts as a variable of this process and is
 * replaced by one in shared memory once share_backtrace_note or adopt_backtrace_note succeeds.
 */
#include "runner/run/failure.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <typeinfo>
#include <vector>

#include "runner/concat.h"
#include "runner/environment.h"
#include "runner/run/capture.h"
#include "runner/run/frame_names.h"
#include "runner/run/running_cases.h"
#include "runner/write.h"

namespace runner {

namespace {

// Paired with __LINE__ in current_case_site, so it has to follow this file if it moves.
constexpr std::string_view kThisFile = "runner/run/failure.cpp";
// Put together at compile time, so that the signal path only has to copy finished bytes.
constexpr auto kBacktraceNote =
    fixed_concat<128>({"note: run with `", variable_name(Variable::Backtrace),
                       "=1` environment variable to display a backtrace\n"});
constexpr auto kShortBacktraceNote =
    fixed_concat<128>({"note: Some details are omitted, run with `",
                       variable_name(Variable::Backtrace), "=full` for a verbose backtrace.\n"});

// Whether the backtrace note has been shown: here, or in a page that the
// run's workers share with it (share_backtrace_note), so that the note
// follows the first report of them all.
std::atomic<bool> g_note_here{false};
std::atomic<std::atomic<bool>*> g_note_shown{&g_note_here};

// Answers whether this is the first report to ask.
bool first_to_show_the_note() noexcept {
  // exchange returns the old value, so of several threads asking at once exactly one sees false
  // and gets true here. The acquire load pairs with the release stores below: whoever sees the
  // shared page's pointer also sees the flag constructed in it.
  return !g_note_shown.load(std::memory_order_acquire)->exchange(true);
}

// Where the executable lies, for frame addresses that name it: noted
// before any signal can come (prepare_fatal_backtraces).
struct ExecutableRange {
  std::uintptr_t base = 0;  // what its addresses are relative to
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
};
// While this is all zeros, no address satisfies start <= address < end, and frames are printed
// without an offset.
ExecutableRange g_executable;

// Notes the range of the first module dl_iterate_phdr reports: the
// executable.
int note_executable_range(dl_phdr_info* info, std::size_t, void*) {
  // Start and end begin at the identities of min and max. With no loadable segment the range stays
  // inverted and matches nothing.
  ExecutableRange range{info->dlpi_addr, UINTPTR_MAX, 0};
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD)
      continue;
    range.start = std::min<std::uintptr_t>(range.start, info->dlpi_addr + segment.p_vaddr);
    range.end =
        std::max<std::uintptr_t>(range.end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
  }
  g_executable = range;
  // A nonzero result stops dl_iterate_phdr, so later modules cannot overwrite the range.
  return 1;
}

// "   3: 0x55d0c0a1b2c3 (cli_parse+0x1b2c3)": a frame's address and, in the
// executable, the address there, which addr2line names.
FixedText<96> frame_address_line(int index, void* frame) noexcept {
  FixedText<96> line;
  // Pads the index to four columns, like "%4zu" in render_backtrace: 7 gets three spaces, 42 two,
  // 123 one.
  for (int width = index < 10 ? 3 : index < 100 ? 2 : 1; width > 0; --width)
    line += " ";
  line.append_number(static_cast<unsigned>(index));
  line += ": 0x";
  const auto address = reinterpret_cast<std::uintptr_t>(frame);
  line.append_number(address, 16);
  if (address >= g_executable.start && address < g_executable.end) {
    line += " (";
    line += program_invocation_short_name;
    line += "+0x";
    // The offset is taken from the load base, not from the start of the range. With base
    // 0x55d0c0a00000, address 0x55d0c0a1b2c3 gives 1b2c3.
    line.append_number(address - g_executable.base, 16);
    line += ")";
  }
  line += "\n";
  return line;
}

thread_local std::string_view t_thread_name;
// Kept apart from the name, so that a name set to empty still counts as set.
thread_local bool t_named = false;
thread_local const CaseDescriptor* t_case = nullptr;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A function of the runner: its qualified name (after any return type of a
// template) starts with "runner::".
bool is_runner_frame(std::string_view name) {
  // Template arguments and parameters are cut off first, so that "foo(runner::X)" is not taken for
  // a runner frame. "void runner::f<int>(int)" becomes "void runner::f" and matches after its
  // space.
  name = name.substr(0, name.find('<'));
  name = name.substr(0, name.find('('));
  if (starts_with(name, "runner::"))
    return true;
  const std::size_t space = name.find(' ');
  return space != std::string_view::npos && starts_with(name.substr(space + 1), "runner::");
}

// Frames come innermost first. For backtrace, runner::a, user::b, runner::detail::call_case_body,
// main, the short style sets last to 3 and first to 2, and prints user::b alone.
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
    // Without a runner frame before the cut, first stays 0 and nothing is dropped from the top.
    if (runner_top < last)
      first = runner_top;
    // May reach last when all remaining frames are the runner's; the text is then just the heading
    // and the note.
    while (first < last && is_runner_frame(names[first]))
      ++first;
  }
  std::string text = "stack backtrace:\n";
  char index[32];
  for (std::size_t i = first; i < last; ++i) {
    // Numbers restart at 0 for the first frame kept, whatever its place in the full stack.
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

}  // namespace

std::recursive_mutex& failure_lock() {
  // Leaked on purpose, so that a report made while the process is exiting still finds a live
  // mutex.
  static auto* const lock = new std::recursive_mutex;  // never destroyed
  return *lock;
}

std::string_view current_thread_name() noexcept {
  if (t_named)
    return t_thread_name;
  // On Linux the main thread's id equals the process id.
  if (::gettid() == ::getpid())
    return "main";
  return "<unnamed>";
}

void set_current_thread_name(std::string_view name) noexcept {
  t_thread_name = name;
  t_named = true;
}

void set_current_case(const CaseDescriptor* descriptor) noexcept {
  // Thread-local: a thread started by a case does not inherit this, and its failures without a
  // place of their own get the fallback in current_case_site.
  t_case = descriptor;
  note_running_case(descriptor);
}

const CaseDescriptor* current_case() noexcept {
  return t_case;
}

FailureSite current_case_site() noexcept {
  if (const CaseDescriptor* descriptor = t_case)
    return {descriptor->source_path, descriptor->start_line, descriptor->start_col};
  return {kThisFile, static_cast<std::uint32_t>(__LINE__), 1};
}

// The pieces view the number buffers inside this same object, which is why copying is deleted.
FailureReportText::FailureReportText(std::string_view thread_name, unsigned long thread_id,
                                     const FailureSite& site, std::string_view message) noexcept
    : pieces_{"\nthread '",
              thread_name,
              "' (",
              thread_id_.append_number(thread_id).view(),
              ") panicked at ",
              site.path,
              ":",
              line_.append_number(site.line).view(),
              ":",
              column_.append_number(site.column).view(),
              ":\n",
              message,
              "\n"} {
  // whole_ may overflow here; write() then notices the cut and falls back to the pieces, so long
  // messages are not shortened.
  for (std::string_view piece : pieces_)
    whole_ += piece;
}

std::string failure_report_text(std::string_view thread_name, long thread_id,
                                const FailureSite& site, std::string_view message) {
  std::string text;
  FailureReportText(thread_name, static_cast<unsigned long>(thread_id), site, message)
      .write([&text](std::string_view piece) { text += piece; });
  return text;
}

std::string failure_report(const FailureSite& site, std::string_view message,
                           bool use_recorded_stack) {
  std::string text;
  FailureReportText(current_thread_name(), static_cast<unsigned long>(::gettid()), site, message)
      .write([&text](std::string_view piece) { text += piece; });
  const BacktraceStyle style = backtrace_style();
  if (style == BacktraceStyle::Off) {
    if (first_to_show_the_note())
      text += kBacktraceNote.view();
    return text;
  }
  const std::span<void* const> recorded = recorded_failure_stack();
  // The recorded stack can be empty, as when a case rethrows an exception raised on another
  // thread. The current stack then stands in for it.
  if (use_recorded_stack && !recorded.empty()) {
    text += render_backtrace(recorded.data(), static_cast<int>(recorded.size()), style);
  } else {
    void* frames[kMaxBacktraceFrames];
    const int count = ::backtrace(frames, kMaxBacktraceFrames);
    text += render_backtrace(frames, count, style);
  }
  return text;
}

void report_failure(const FailureSite& site, std::string_view message, bool use_recorded_stack) {
  // Taken before the text is built, so that among callers of this function the report that wins
  // the note is also written first.
  std::lock_guard<std::recursive_mutex> hold(failure_lock());
  eprint(failure_report(site, message, use_recorded_stack));
}

void fail_on_main_thread(std::string_view path, SourceLocation where, std::string_view message) {
  report_failure({path, where.line, where.column}, message);
  // _exit flushes no stdio buffers, so pending output would be lost without this.
  std::fflush(nullptr);
  ::_exit(101);
}

std::string current_exception_type_name() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type != nullptr ? demangled(type->name()) : std::string("unknown");
}

void render_fatal_failure(FatalReportText& out, std::string_view message) noexcept {
  out.clear();
  const auto append = [&out](std::string_view piece) { out += piece; };
  FailureReportText(current_thread_name(), static_cast<unsigned long>(::gettid()),
                    current_case_site(), message)
      .write(append);
  if (backtrace_style() == BacktraceStyle::Off) {
    if (first_to_show_the_note())
      append(kBacktraceNote.view());
    return;
  }
  void* frames[kMaxBacktraceFrames];
  const int count = ::backtrace(frames, kMaxBacktraceFrames);
  append("stack backtrace:\n");
  for (int i = 0; i < count; ++i)
    append(frame_address_line(i, frames[i]).view());
}

void prepare_fatal_backtraces() {
  // Later turning backtraces on does not fill in what is skipped here; this has to be called again
  // after the style changes.
  if (backtrace_style() == BacktraceStyle::Off)
    return;
  // One frame is enough, since the call is made for its loading and the result is discarded.
  void* frame = nullptr;
  (void)::backtrace(&frame, 1);
  ::dl_iterate_phdr(&note_executable_range, nullptr);
}

int share_backtrace_note() noexcept {
  // The initializer runs once even with concurrent callers, and a -1 is remembered too: a failed
  // attempt is not repeated.
  static const int shared_fd = [] {
    const int fd = ::memfd_create("quorl-backtrace-note", MFD_CLOEXEC);
    if (fd < 0)
      return -1;
    void* page = MAP_FAILED;
    // A new memfd has length zero, and touching a mapping beyond the file's end raises SIGBUS. If
    // this fails, page stays MAP_FAILED and the cleanup below covers both cases.
    if (::ftruncate(fd, sizeof(std::atomic<bool>)) == 0)
      page = ::mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) {
      ::close(fd);
      return -1;
    }
    // Never unmapped: the flag is the process's from now on.
    g_note_shown.store(new (page) std::atomic<bool>(g_note_here.load()), std::memory_order_release);
    // Left open, since later workers still need it to map the same page.
    return fd;
  }();
  return shared_fd;
}

void adopt_backtrace_note(int fd) noexcept {
  // The flag was already constructed by the parent, so the page is only cast below; constructing
  // it anew would forget a note already shown. The mapping outlives the descriptor, and if it
  // fails this process keeps its own flag.
  void* page =
      ::mmap(nullptr, sizeof(std::atomic<bool>), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (page != MAP_FAILED)
    g_note_shown.store(static_cast<std::atomic<bool>*>(page), std::memory_order_release);
  ::close(fd);
}

void reset_backtrace_note_for_testing() noexcept {
  // Clears whichever flag is in use, so once the page is shared the reset reaches the other
  // processes too.
  g_note_shown.load()->store(false);
}

}  // namespace runner
