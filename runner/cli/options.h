// The runner's own command line and environment: the one resolver that turns
// them into a run's settings, and its answers.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <variant>

#include "runner/backtrace.h"
#include "runner/environment.h"
#include "runner/settings.h"

namespace runner {

// The runner's variables in `entries` ("NAME=VALUE" each, up to a null, as
// `environ` holds them): each row's value is that of the first entry of its
// name, unset when there is none or it is not valid UTF-8; other entries are
// not read.
Environment read_environment(const char* const* entries);
// The process's environment, read once by runner_main before anything else.
Environment process_environment();

// A warning to write before anything else (the --logfile deprecation), and
// where it goes.
struct Notice {
  std::string text;  // empty: none
  bool to_standard_error = false;

  bool operator==(const Notice&) const = default;
};

// The answers of the command line.
struct Accepted {
  RunSettings settings;
  Notice notice;

  bool operator==(const Accepted&) const = default;
};
struct HelpRequested {
  std::string text;  // the whole help text, to be written to standard output

  bool operator==(const HelpRequested&) const = default;
};
// A refused command line, or a refused value of a variable that a build
// system sets (the shard's): "error: " + message, exit status 101.
struct UsageError {
  std::string message;  // without "error: " and without a line feed

  bool operator==(const UsageError&) const = default;
};
// An invalid environment value that stops the process with the failure
// report of the main thread (exit status 101).
struct MainThreadFailure {
  std::string message;

  bool operator==(const MainThreadFailure&) const = default;
};
using ParseOutcome = std::variant<Accepted, HelpRequested, UsageError, MainThreadFailure>;

// The command line (`args[0]` is the program name) with the variables its
// rules read (the rows read ReadWhen::CommandLine: the gate, capture,
// shuffle, seed, time thresholds and fail-fast): an accepted one sets
// `settings.options` and leaves the rest of the settings at their defaults.
// Pure: it writes nothing; `runner_main` acts on the answer.
ParseOutcome parse_runner_args(std::span<const std::string> args, const Environment& environment);

struct Resolution {
  // Resolved whatever the answer: a failure report of the main thread, the
  // command line's own included, follows it.
  BacktraceStyle backtrace = BacktraceStyle::Off;
  ParseOutcome answer;

  bool operator==(const Resolution&) const = default;
};

// The one reader of the command line and the environment's snapshot: the
// backtrace style, then the command line, then, for accepted settings, what
// the environment decides beside the options (thread count, case stack size,
// terminal, the shard, the test filter and the files of a build system; a
// refused value turns the answer into a usage error). `processors` is the
// number of logical processors the system reports. Nothing after it reads
// the environment, and it creates no file: it only names them.
Resolution resolve_settings(std::span<const std::string> args, const Environment& environment,
                            unsigned processors);

// Every field, by name, on one line: for test failures and fuzz findings.
std::ostream& operator<<(std::ostream& out, const RunnerOptions& options);
std::ostream& operator<<(std::ostream& out, const RunSettings& settings);

}  // namespace runner
