// The signals the runner names, one row each: those that end a case's
// thread (the crash path's), those that stop a run, and any other that may
// end a process running a case (SIGKILL from outside among them). A note, a
// crash report or a stop names a signal from here alone.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>
#include <string_view>

#include "runner/concat.h"

namespace runner {

struct SignalRow {
  int number;
  std::string_view name;     // as the C library abbreviates it, with "SIG"
  std::string_view meaning;  // what it says happened
  bool crash;                // the crash path takes it (crash_handler.h)
};

// The crash signals first, in the order the crash path installs them.
inline constexpr SignalRow kSignals[] = {
    {SIGSEGV, "SIGSEGV", "invalid memory reference", true},
    {SIGBUS, "SIGBUS", "bus error", true},
    {SIGFPE, "SIGFPE", "erroneous arithmetic operation", true},
    {SIGILL, "SIGILL", "illegal instruction", true},
    {SIGABRT, "SIGABRT", "aborted", true},
    {SIGTERM, "SIGTERM", "terminated", false},
    {SIGINT, "SIGINT", "interrupted", false},
    {SIGHUP, "SIGHUP", "hangup", false},
    {SIGKILL, "SIGKILL", "killed", false},
    {SIGQUIT, "SIGQUIT", "quit", false},
    {SIGTRAP, "SIGTRAP", "trace trap", false},
    {SIGSYS, "SIGSYS", "bad system call", false},
    {SIGPIPE, "SIGPIPE", "broken pipe", false},
    {SIGALRM, "SIGALRM", "alarm clock", false},
    {SIGVTALRM, "SIGVTALRM", "virtual alarm clock", false},
    {SIGPROF, "SIGPROF", "profiling timer expired", false},
    {SIGXCPU, "SIGXCPU", "CPU time limit exceeded", false},
    {SIGXFSZ, "SIGXFSZ", "file size limit exceeded", false},
    {SIGUSR1, "SIGUSR1", "user-defined signal 1", false},
    {SIGUSR2, "SIGUSR2", "user-defined signal 2", false},
};

// The rows the crash path takes, in table order.
inline constexpr auto kCrashSignals = [] {
  constexpr std::size_t count = [] {
    std::size_t crash = 0;
    for (const SignalRow& row : kSignals)
      crash += row.crash ? 1 : 0;
    return crash;
  }();
  std::array<SignalRow, count> rows{};
  std::size_t next = 0;
  for (const SignalRow& row : kSignals) {
    if (row.crash)
      rows[next++] = row;
  }
  return rows;
}();

// The row of `signal`, or null.
constexpr const SignalRow* find_signal(int signal) noexcept {
  for (const SignalRow& row : kSignals) {
    if (row.number == signal)
      return &row;
  }
  return nullptr;
}

// "SIGTERM"; a signal outside the table as "signal N". Made without
// allocating, for a signal handler.
using SignalNameText = FixedText<32>;
SignalNameText signal_name(int signal) noexcept;

}  // namespace runner
