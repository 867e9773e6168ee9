// The process environment as the runner reads it, and the one resolver of a
// run's settings: each variable is read by its role in one step here or in
// the command line's rules (options.cpp).
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runner/cli/options.h"
#include "runner/concat.h"
#include "text/decimal.h"
#include "text/utf8.h"

namespace runner {

namespace {

// QUORL_TEST_BACKTRACE: unset or "0" off, "full" full, anything else short.
BacktraceStyle resolve_backtrace(const EnvLookup& env) {
  const std::optional<std::string> value = env(env_names::kBacktrace);
  if (!value || *value == "0")
    return BacktraceStyle::Off;
  if (*value == "full")
    return BacktraceStyle::Full;
  return BacktraceStyle::Short;
}

// The option, else QUORL_TEST_THREADS (a positive integer, an optional
// leading "+"; otherwise the failure a run starts with), else the processors.
ThreadCount resolve_threads(const RunnerOptions& options, const EnvLookup& env,
                            unsigned processors) {
  ThreadCount threads;
  if (options.test_threads) {
    threads.count = *options.test_threads;
  } else if (std::optional<std::string> value = env(env_names::kThreads)) {
    const text::DecimalReading count =
        text::read_decimal(*value, {.leading_plus = true}, std::numeric_limits<std::size_t>::max());
    if (count.ok() && count.value != 0) {
      threads.count = static_cast<std::size_t>(count.value);
    } else {
      threads.failure =
          std::string(env_names::kThreads) + " is `" + *value + "`, should be a positive integer.";
    }
  } else {
    threads.count = processors == 0 ? 1 : processors;
  }
  return threads;
}

// QUORL_TEST_MIN_STACK when it holds an unsigned integer (digits only, no
// sign), else the default.
std::size_t resolve_stack_size(const EnvLookup& env) {
  const std::optional<std::string> value = env(env_names::kMinStack);
  if (!value)
    return kDefaultStackSize;
  const text::DecimalReading size =
      text::read_decimal(*value, {}, std::numeric_limits<std::size_t>::max());
  return size.ok() ? static_cast<std::size_t>(size.value) : kDefaultStackSize;
}

// A shard variable's number: digits only.
text::DecimalReading read_shard_number(std::string_view value) {
  return text::read_decimal(value, {}, std::numeric_limits<std::size_t>::max());
}

// "NAME is `VALUE`, " + what is wrong with it.
std::string refuse_variable(std::string_view name, std::string_view value, std::string_view why) {
  return concat({name, " is `", value, "`, ", why});
}

// TEST_TOTAL_SHARDS and TEST_SHARD_INDEX into `shard`; answers why they are
// refused, or nothing. Both or neither are set; a total of 0 or 1 is one
// shard, whose index may be left unset.
std::optional<std::string> resolve_shard(const EnvLookup& env, Shard& shard) {
  using env_names::kShardIndex;
  using env_names::kTotalShards;
  const std::optional<std::string> total_text = env(kTotalShards);
  const std::optional<std::string> index_text = env(kShardIndex);
  if (!total_text && !index_text)
    return std::nullopt;
  const text::DecimalReading total = read_shard_number(total_text.value_or("0"));
  if (total_text && !total.ok())
    return refuse_variable(kTotalShards, *total_text, "should be a number");
  const text::DecimalReading index = read_shard_number(index_text.value_or("0"));
  if (index_text && !index.ok())
    return refuse_variable(kShardIndex, *index_text, "should be a number");
  if (!total_text)
    return refuse_variable(kShardIndex, *index_text, concat({"but ", kTotalShards, " is not set"}));
  if (!index_text && total.value > 1)
    return refuse_variable(kTotalShards, *total_text, concat({"but ", kShardIndex, " is not set"}));
  if (total.value != 0 && index.value >= total.value) {
    return refuse_variable(kShardIndex, *index_text,
                           concat({"should be below ", kTotalShards, " (`", *total_text, "`)"}));
  }
  if (total.value > 1)
    shard = {static_cast<std::size_t>(total.value), static_cast<std::size_t>(index.value)};
  return std::nullopt;
}

// TESTBRIDGE_TEST_ONLY, unless empty.
std::optional<std::string> resolve_test_filter(const EnvLookup& env) {
  std::optional<std::string> filter = env(env_names::kTestFilter);
  if (filter && filter->empty())
    filter.reset();
  return filter;
}

}  // namespace

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr)
      return std::nullopt;
    std::string text(value);
    // A value that is not valid UTF-8 counts as unset.
    if (!text::is_valid_utf8(text))
      return std::nullopt;
    return text;
  };
}

Resolution resolve_settings(std::span<const std::string> args, const EnvLookup& env,
                            unsigned processors) {
  Resolution resolution{resolve_backtrace(env), parse_runner_args(args, env)};
  if (auto* accepted = std::get_if<Accepted>(&resolution.answer)) {
    RunSettings& settings = accepted->settings;
    settings.threads = resolve_threads(settings.options, env, processors);
    settings.stack_size = resolve_stack_size(env);
    settings.terminal = {env(env_names::kTerm), env(env_names::kMsysConsole)};
    // After the command line's own refusals, for runs and listings alike.
    if (auto refusal = resolve_shard(env, settings.shard)) {
      resolution.answer = UsageError{std::move(*refusal)};
      return resolution;
    }
    settings.test_filter = resolve_test_filter(env);
    settings.files = {env(env_names::kShardStatusFile), env(env_names::kJunitFile),
                      env(env_names::kPrematureExitFile)};
  }
  return resolution;
}

}  // namespace runner
