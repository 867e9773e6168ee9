// The parser of the runner's own command line.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "runner/settings.h"

namespace runner {

// The process environment (getenv), with the UTF-8 rule of EnvLookup.
EnvLookup process_environment();

// A warning to write before anything else (the --logfile deprecation), and
// where it goes.
struct Notice {
  std::string text;  // empty: none
  bool to_standard_error = false;
};

// The answers of parse_runner_args.
struct ParsedOptions {
  RunnerOptions options;
  Notice notice;
};
struct HelpRequested {
  std::string text;  // the whole help text, to be written to standard output
};
struct UsageError {
  std::string message;  // without "error: " and without a line feed
};
// An invalid environment value that stops the process with the failure
// report of the main thread (exit status 101).
struct MainThreadFailure {
  std::string message;
};
using ParseOutcome = std::variant<ParsedOptions, HelpRequested, UsageError, MainThreadFailure>;

// Reads the runner's command line (`args[0]` is the program name). Pure: it
// writes nothing; `runner_main` acts on the answer.
ParseOutcome parse_runner_args(std::span<const std::string> args, const EnvLookup& env);

}  // namespace runner
