// Fuzzes the runner's command line and environment with arbitrary argument
// vectors and arbitrary values of the runner's variables.
//
// Input: a bit per row of the runner's variable table (runner/environment.h,
// in its order; as many bytes as that takes), set for those that are set,
// then NUL-separated words (see fuzz_input.h): first one value for each
// chosen variable, in that order, then the argument vector, program name
// first.
//
// Properties: resolving never crashes; the answer is always one of help,
// usage error, main-thread failure or settings, and the same input gives the
// same answer twice; an error message is never empty and has no line feed
// unless the input put one in it; the thread count of accepted settings is a
// positive number or the exact failure message; the shard of accepted
// settings is one of its count (one shard without the variables); the test
// filter and the files are the variables' values, as given (the resolver
// names files, it creates none).
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "runner/cli/options.h"

namespace {

using runner::Variable;

// The bytes that choose the variables.
constexpr std::size_t kChoiceBytes = (runner::kVariableTable.size() + 7) / 8;
static_assert(kChoiceBytes <= sizeof(std::uint64_t));

bool has_line_feed(const runner::Environment& env) {
  for (const auto& value : env.values) {
    if (value && value->find('\n') != std::string::npos)
      return true;
  }
  return false;
}

bool any_line_feed(std::span<const std::string> words) {
  for (const std::string& word : words) {
    if (word.find('\n') != std::string::npos)
      return true;
  }
  return false;
}

// Shows an answer, for a finding.
void show(const char* label, const runner::Resolution& resolution) {
  std::cerr << label << ": backtrace " << static_cast<int>(resolution.backtrace) << ", ";
  std::visit(
      [](const auto& answer) {
        using Answer = std::decay_t<decltype(answer)>;
        if constexpr (std::is_same_v<Answer, runner::Accepted>) {
          std::cerr << "settings " << answer.settings << " notice " << answer.notice.text;
        } else if constexpr (std::is_same_v<Answer, runner::HelpRequested>) {
          std::cerr << "help " << answer.text;
        } else {
          std::cerr << "message " << answer.message;
        }
      },
      resolution.answer);
  std::cerr << '\n';
}

void check_thresholds(const runner::TimeThresholds& t) {
  for (const runner::TimeThreshold* pair : {&t.unit, &t.integration, &t.doc_test, &t.other}) {
    FUZZ_CHECK(pair->warn <= pair->critical);
    FUZZ_CHECK(pair->warn.count() >= 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint64_t chosen = 0;
  const std::size_t header = size < kChoiceBytes ? size : kChoiceBytes;
  for (std::size_t i = 0; i < header; ++i)
    chosen |= std::uint64_t{data[i]} << (8 * i);
  std::vector<std::string> words = fuzz::split_words(data + header, size - header);

  runner::Environment env;
  std::size_t next = 0;
  for (std::size_t i = 0; i < env.values.size(); ++i) {
    if ((chosen >> i & 1u) != 0 && next < words.size())
      env.values[i] = words[next++];
  }
  const std::span<const std::string> args = std::span<const std::string>(words).subspan(next);

  // No processors reported: the thread count must still be positive.
  const runner::Resolution resolution = runner::resolve_settings(args, env, 0);
  const runner::ParseOutcome& outcome = resolution.answer;
  FUZZ_CHECK(!outcome.valueless_by_exception());
  FUZZ_CHECK(outcome.index() < 4);
  const bool argument_line_feed = args.size() > 1 && any_line_feed(args.subspan(1));

  if (const auto* usage = std::get_if<runner::UsageError>(&outcome)) {
    FUZZ_CHECK(!usage->message.empty());
    FUZZ_CHECK(usage->message.back() != '\n');
    // A refused shard shows the variable's value.
    FUZZ_CHECK(argument_line_feed || has_line_feed(env) ||
               usage->message.find('\n') == std::string::npos);
  } else if (const auto* failure = std::get_if<runner::MainThreadFailure>(&outcome)) {
    FUZZ_CHECK(!failure->message.empty());
    FUZZ_CHECK(has_line_feed(env) || failure->message.find('\n') == std::string::npos);
  } else if (const auto* help = std::get_if<runner::HelpRequested>(&outcome)) {
    FUZZ_CHECK(help->text.rfind("Usage: ", 0) == 0);
    FUZZ_CHECK(help->text.back() == '\n');
  } else {
    const auto& accepted = std::get<runner::Accepted>(outcome);
    const runner::RunnerOptions& options = accepted.settings.options;
    const runner::Notice& notice = accepted.notice;
    FUZZ_CHECK(notice.text.empty() != options.logfile.has_value());
    // Only a console run's warning waits for the report to end its line.
    FUZZ_CHECK(notice.text.empty() ||
               (notice.text.back() == '\n') == (notice.to_standard_error || options.list));
    FUZZ_CHECK(!options.test_threads || *options.test_threads > 0);
    FUZZ_CHECK(options.filters.size() + options.skip.size() < args.size() + 1);
    if (options.time_options)
      check_thresholds(*options.time_options);

    // The thread count a run would use: positive, or the exact message.
    const runner::ThreadCount& threads = accepted.settings.threads;
    if (threads.failure) {
      const std::optional<std::string>& value = env[Variable::Threads];
      FUZZ_CHECK(value.has_value());
      FUZZ_CHECK(*threads.failure == std::string(runner::variable_name(Variable::Threads)) +
                                         " is `" + *value + "`, should be a positive integer.");
    } else {
      FUZZ_CHECK(threads.count > 0);
    }

    const runner::RunSettings& settings = accepted.settings;
    FUZZ_CHECK(settings.shard.index < settings.shard.count);
    FUZZ_CHECK(settings.shard.count > 1 || settings.shard.index == 0);
    if (!env[Variable::TotalShards])
      FUZZ_CHECK(settings.shard == runner::Shard{});
    std::optional<std::string> filter = env[Variable::TestFilter];
    if (filter && filter->empty())
      filter.reset();  // an empty filter is none
    FUZZ_CHECK(settings.test_filter == filter);
    FUZZ_CHECK(settings.files.shard_status == env[Variable::ShardStatusFile]);
    FUZZ_CHECK(settings.files.junit == env[Variable::JunitFile]);
    FUZZ_CHECK(settings.files.premature_exit == env[Variable::PrematureExitFile]);
    FUZZ_CHECK(settings.files.warnings == env[Variable::WarningsFile]);
  }

  const runner::Resolution again = runner::resolve_settings(args, env, 0);
  if (!(again == resolution)) {
    show("first", resolution);
    show("again", again);
    fuzz::property_failed("the same input gives the same answer twice", __FILE__, __LINE__);
  }
  return 0;
}
