// Fuzzes the runner's command line with arbitrary argument vectors and
// arbitrary environment values.
//
// Input: two bytes whose low ten bits choose which of the runner's ten
// environment variables are set, then NUL-separated words (see
// fuzz_input.h): first one value for each chosen variable, in the order of
// kVariables, then the argument vector, program name first.
//
// Properties: parsing never crashes; the answer is always one of help,
// usage error, main-thread failure or options, and the same input gives the
// same answer twice; the runner asks only for its own variables; an error
// message is never empty and has no line feed unless the input put one in
// it; the thread count of an accepted command line is a positive number or
// the exact failure message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "runner/cli/options.h"
#include "runner/run/scheduler.h"

namespace {

namespace names = runner::env_names;

constexpr std::array<std::string_view, 10> kVariables = {
    names::kUnstable, names::kNoCapture,       names::kShuffle,     names::kShuffleSeed,
    names::kTimeUnit, names::kTimeIntegration, names::kTimeDocTest, names::kThreads,
    names::kMinStack, names::kBacktrace,
};

struct Environment {
  std::array<std::optional<std::string>, kVariables.size()> values;

  runner::EnvLookup lookup() const {
    return [this](std::string_view name) -> std::optional<std::string> {
      for (std::size_t i = 0; i < kVariables.size(); ++i) {
        if (kVariables[i] == name)
          return values[i];
      }
      fuzz::property_failed("the runner asks only for its own variables", __FILE__, __LINE__);
    };
  }
  bool has_line_feed() const {
    for (const auto& value : values) {
      if (value && value->find('\n') != std::string::npos)
        return true;
    }
    return false;
  }
};

bool any_line_feed(std::span<const std::string> words) {
  for (const std::string& word : words) {
    if (word.find('\n') != std::string::npos)
      return true;
  }
  return false;
}

// The answer as comparable text.
std::string answer_text(const runner::ParseOutcome& outcome) {
  if (const auto* parsed = std::get_if<runner::ParsedOptions>(&outcome)) {
    const runner::RunnerOptions& o = parsed->options;
    std::string text = "options " + parsed->notice.text;
    if (parsed->notice.to_standard_error)
      text +=
          "\x1f"
          "e";
    for (const std::string& filter : o.filters)
      text +=
          "\x1f"
          "f" +
          filter;
    for (const std::string& skip : o.skip)
      text +=
          "\x1f"
          "s" +
          skip;
    text +=
        std::to_string(o.list) + std::to_string(o.filter_exact) +
        std::to_string(o.exclude_should_panic) + std::to_string(static_cast<int>(o.ignored_mode)) +
        std::to_string(o.run_tests) + std::to_string(o.run_benchmarks) +
        std::to_string(o.no_capture) + std::to_string(o.show_output) +
        std::to_string(static_cast<int>(o.color)) + std::to_string(static_cast<int>(o.format)) +
        std::to_string(o.test_threads.value_or(0)) + std::to_string(o.shuffle) +
        std::to_string(o.shuffle_seed.value_or(0)) + std::to_string(o.shuffle_seed.has_value()) +
        std::to_string(o.fail_fast) + std::to_string(o.force_run_in_process) +
        std::to_string(o.time_options.has_value()) + o.logfile.value_or("<none>");
    return text;
  }
  if (const auto* help = std::get_if<runner::HelpRequested>(&outcome))
    return "help " + help->text;
  if (const auto* usage = std::get_if<runner::UsageError>(&outcome))
    return "usage " + usage->message;
  return "main " + std::get<runner::MainThreadFailure>(outcome).message;
}

void check_thresholds(const runner::TimeThresholds& t) {
  for (const runner::TimeThreshold* pair : {&t.unit, &t.integration, &t.doc_test, &t.other}) {
    FUZZ_CHECK(pair->warn <= pair->critical);
    FUZZ_CHECK(pair->warn.count() >= 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned chosen = 0;
  for (std::size_t i = 0; i < 2 && i < size; ++i)
    chosen |= static_cast<unsigned>(data[i]) << (8 * i);
  const std::size_t header = size < 2 ? size : 2;
  std::vector<std::string> words = fuzz::split_words(data + header, size - header);

  Environment env;
  std::size_t next = 0;
  for (std::size_t i = 0; i < kVariables.size(); ++i) {
    if ((chosen >> i & 1u) != 0 && next < words.size())
      env.values[i] = words[next++];
  }
  const std::span<const std::string> args = std::span<const std::string>(words).subspan(next);
  const runner::EnvLookup lookup = env.lookup();

  const runner::ParseOutcome outcome = runner::parse_runner_args(args, lookup);
  FUZZ_CHECK(!outcome.valueless_by_exception());
  FUZZ_CHECK(outcome.index() < 4);
  const bool argument_line_feed = args.size() > 1 && any_line_feed(args.subspan(1));

  if (const auto* usage = std::get_if<runner::UsageError>(&outcome)) {
    FUZZ_CHECK(!usage->message.empty());
    FUZZ_CHECK(usage->message.back() != '\n');
    FUZZ_CHECK(argument_line_feed || usage->message.find('\n') == std::string::npos);
  } else if (const auto* failure = std::get_if<runner::MainThreadFailure>(&outcome)) {
    FUZZ_CHECK(!failure->message.empty());
    FUZZ_CHECK(env.has_line_feed() || failure->message.find('\n') == std::string::npos);
  } else if (const auto* help = std::get_if<runner::HelpRequested>(&outcome)) {
    FUZZ_CHECK(help->text.rfind("Usage: ", 0) == 0);
    FUZZ_CHECK(help->text.back() == '\n');
  } else {
    const auto& parsed = std::get<runner::ParsedOptions>(outcome);
    const runner::RunnerOptions& options = parsed.options;
    const runner::Notice& notice = parsed.notice;
    FUZZ_CHECK(notice.text.empty() != options.logfile.has_value());
    // Only a console run's warning waits for the report to end its line.
    FUZZ_CHECK(notice.text.empty() ||
               (notice.text.back() == '\n') == (notice.to_standard_error || options.list));
    FUZZ_CHECK(!options.test_threads || *options.test_threads > 0);
    FUZZ_CHECK(options.filters.size() + options.skip.size() < args.size() + 1);
    if (options.time_options)
      check_thresholds(*options.time_options);

    // The thread count a run would use: positive, or the exact message;
    // also where the system reports no processors.
    const runner::ThreadCount threads = runner::resolve_thread_count(options, lookup, 0);
    if (threads.failure) {
      const std::optional<std::string>& value = env.values[7];
      FUZZ_CHECK(value.has_value());
      FUZZ_CHECK(*threads.failure == std::string(names::kThreads) + " is `" + *value +
                                         "`, should be a positive integer.");
    } else {
      FUZZ_CHECK(threads.count > 0);
    }
  }

  const runner::ParseOutcome again = runner::parse_runner_args(args, lookup);
  FUZZ_CHECK(again.index() == outcome.index());
  FUZZ_CHECK(answer_text(again) == answer_text(outcome));
  return 0;
}
