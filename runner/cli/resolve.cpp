// The process environment as the runner reads it, the reader of each of its
// variables, and the one resolver of a run's settings: the rows read before
// the command line, the command line with the rows its rules read
// (options.cpp), then the rows of accepted settings.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runner/cli/options.h"
#include "runner/cli/variables.h"
#include "runner/concat.h"
#include "text/decimal.h"
#include "text/utf8.h"

namespace runner {

namespace cli {

namespace {

// "NAME is `VALUE`, " + what is wrong with it.
std::string refuse_variable(std::string_view name, std::string_view value, std::string_view why) {
  return concat({name, " is `", value, "`, ", why});
}

// A number of digits only, no sign, that fits the machine's word.
text::DecimalReading read_digits(std::string_view value) {
  return text::read_decimal(value, {}, std::numeric_limits<std::size_t>::max());
}

Duration from_millis(std::uint64_t millis) {
  constexpr auto kMax =
      static_cast<std::uint64_t>(std::numeric_limits<Duration::rep>::max() / 1'000'000);
  if (millis > kMax)
    return Duration::max();
  return std::chrono::milliseconds(static_cast<std::int64_t>(millis));
}

// The readers of the table's rows: each reads its row's value from the
// snapshot into a destination of one type, or refuses it. An unset variable
// leaves the destination as it is.
namespace read_variable {

// Set, to anything.
Refusal present(const Environment& environment, Variable self, bool& field) {
  if (environment[self])
    field = true;
  return std::nullopt;
}

// Any value but "0".
Refusal switched_on(const Environment& environment, Variable self, bool& field) {
  if (const std::optional<std::string>& value = environment[self])
    field = *value != "0";
  return std::nullopt;
}

// Any value but "0"; an empty one counts as unset.
Refusal nonempty_switch(const Environment& environment, Variable self, bool& field) {
  if (const std::optional<std::string>& value = environment[self]; value && !value->empty())
    field = *value != "0";
  return std::nullopt;
}

// Any text, as given.
Refusal any_text(const Environment& environment, Variable self, std::optional<std::string>& field) {
  if (const std::optional<std::string>& value = environment[self])
    field = *value;
  return std::nullopt;
}

// Any text but an empty one, as given.
Refusal nonempty_text(const Environment& environment, Variable self,
                      std::optional<std::string>& field) {
  if (const std::optional<std::string>& value = environment[self]; value && !value->empty())
    field = *value;
  return std::nullopt;
}

// A row that another row's reader reads with its own.
template <class Field>
Refusal none(const Environment&, Variable, Field&) {
  return std::nullopt;
}

// An unsigned 64-bit number.
Refusal seed(const Environment& environment, Variable self, std::optional<std::uint64_t>& field) {
  const std::optional<std::string>& value = environment[self];
  if (!value)
    return std::nullopt;
  const text::DecimalReading number = read_number(*value);
  if (!number.ok())
    return concat({variable_name(self), " is `", *value, "`, should be a number."});
  field = number.value;
  return std::nullopt;
}

// "WARN_MS,CRITICAL_MS", warn no later than critical.
Refusal threshold(const Environment& environment, Variable self, TimeThreshold& field) {
  const std::optional<std::string>& value = environment[self];
  if (!value)
    return std::nullopt;
  const std::string_view name = variable_name(self);
  const std::size_t comma = value->find(',');
  if (comma == std::string::npos) {
    return concat({"Duration variable ", name,
                   " expected to have 2 numbers separated by comma, but got ", *value});
  }
  const std::string_view parts[2] = {std::string_view(*value).substr(0, comma),
                                     std::string_view(*value).substr(comma + 1)};
  std::uint64_t millis[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const text::DecimalReading number = read_number(parts[k]);
    if (!number.ok()) {
      return concat(
          {"Duration value in variable ", name, " is expected to be a number, but got ", parts[k]});
    }
    millis[k] = number.value;
  }
  if (millis[0] > millis[1])
    return std::string("Test execution warn time should be less or equal to the critical time");
  field = {from_millis(millis[0]), from_millis(millis[1])};
  return std::nullopt;
}

// A positive number that fits the machine's word. Any other value is not
// refused here: a run stops on the main thread with the failure when it
// starts, a listing never needs the count.
Refusal thread_count(const Environment& environment, Variable self, ThreadCount& field) {
  const std::optional<std::string>& value = environment[self];
  if (!value)
    return std::nullopt;
  const text::DecimalReading count = read_number(*value, std::numeric_limits<std::size_t>::max());
  if (count.ok() && count.value != 0) {
    field = {static_cast<std::size_t>(count.value), std::nullopt};
  } else {
    field = {.failure =
                 refuse_variable(variable_name(self), *value, "should be a positive integer.")};
  }
  return std::nullopt;
}

// Bytes, digits only; any other value is ignored.
Refusal stack_size(const Environment& environment, Variable self, std::size_t& field) {
  const std::optional<std::string>& value = environment[self];
  if (!value)
    return std::nullopt;
  if (const text::DecimalReading size = read_digits(*value); size.ok())
    field = static_cast<std::size_t>(size.value);
  return std::nullopt;
}

// Whole seconds, from 1 to kMaxCaseTimeLimit.
Refusal case_time_limit(const Environment& environment, Variable self,
                        std::optional<std::chrono::seconds>& field) {
  const std::optional<std::string>& value = environment[self];
  if (!value)
    return std::nullopt;
  const text::DecimalReading seconds =
      read_number(*value, static_cast<std::uint64_t>(kMaxCaseTimeLimit.count()));
  if (!seconds.ok() || seconds.value == 0) {
    return refuse_variable(variable_name(self), *value,
                           concat({"should be a whole number of seconds from 1 to ",
                                   std::to_string(kMaxCaseTimeLimit.count())}));
  }
  field = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(seconds.value));
  return std::nullopt;
}

// "0" off, "full" full, anything else short.
Refusal backtrace_style(const Environment& environment, Variable self, BacktraceStyle& field) {
  const std::optional<std::string>& value = environment[self];
  if (!value || *value == "0")
    field = BacktraceStyle::Off;
  else if (*value == "full")
    field = BacktraceStyle::Full;
  else
    field = BacktraceStyle::Short;
  return std::nullopt;
}

// The shard's total and index, read together: both or neither are set, both
// numbers (digits only), the index below the total. A total of 0 or 1 is one
// shard, whose index may be left unset.
Refusal shard(const Environment& environment, Variable, Shard& field) {
  const std::string_view total_name = variable_name(Variable::TotalShards);
  const std::string_view index_name = variable_name(Variable::ShardIndex);
  const std::optional<std::string>& total_text = environment[Variable::TotalShards];
  const std::optional<std::string>& index_text = environment[Variable::ShardIndex];
  if (!total_text && !index_text)
    return std::nullopt;
  const text::DecimalReading total = read_digits(total_text.value_or("0"));
  if (total_text && !total.ok())
    return refuse_variable(total_name, *total_text, "should be a number");
  const text::DecimalReading index = read_digits(index_text.value_or("0"));
  if (index_text && !index.ok())
    return refuse_variable(index_name, *index_text, "should be a number");
  if (!total_text)
    return refuse_variable(index_name, *index_text, concat({"but ", total_name, " is not set"}));
  if (!index_text && total.value > 1)
    return refuse_variable(total_name, *total_text, concat({"but ", index_name, " is not set"}));
  if (total.value != 0 && index.value >= total.value) {
    return refuse_variable(index_name, *index_text,
                           concat({"should be below ", total_name, " (`", *total_text, "`)"}));
  }
  if (total.value > 1)
    field = {static_cast<std::size_t>(total.value), static_cast<std::size_t>(index.value)};
  return std::nullopt;
}

}  // namespace read_variable

// The option, else the variable: whether the command line gave the option
// that wins over a row (a set flag, a present value), landed then in the
// row's destination. An option of the destination's type is that
// destination (the flags, the seed) or leaves it at its default
// (--force-run-in-process: not isolated); --test-threads is the count.
constexpr bool take_option(const RunnerOptions&, std::nullptr_t, const auto&) {
  return false;
}
template <class Field>
bool take_option(const RunnerOptions& options, Field RunnerOptions::*option, const Field&) {
  return static_cast<bool>(options.*option);
}
bool take_option(const RunnerOptions& options, std::optional<std::size_t> RunnerOptions::*threads,
                 ThreadCount& field) {
  const std::optional<std::size_t>& count = options.*threads;
  if (count)
    field = {*count, std::nullopt};
  return count.has_value();
}

}  // namespace

Refusal take(Variable variable, const Environment& environment, Landing& to) {
  switch (variable) {
#define QUORL_TAKE_VARIABLE(id, name, when, option, reader, destination, readme) \
  case Variable::id:                                                             \
    if (take_option(to.settings.options, option, to.destination))                \
      return std::nullopt;                                                       \
    return read_variable::reader(environment, Variable::id, to.destination);
    QUORL_RUNNER_VARIABLES(QUORL_TAKE_VARIABLE)
#undef QUORL_TAKE_VARIABLE
  }
  return std::nullopt;
}

Refusal take_all(ReadWhen when, const Environment& environment, Landing& to) {
  for (std::size_t row = 0; row < kVariableTable.size(); ++row) {
    if (kVariableTable[row].when != when)
      continue;
    if (Refusal refusal = take(static_cast<Variable>(row), environment, to))
      return refusal;
  }
  return std::nullopt;
}

}  // namespace cli

Environment read_environment(const char* const* entries) {
  // The first letters of the rows' names: other entries are passed over at a
  // glance.
  static constexpr std::array<bool, 256> kFirstLetters = [] {
    std::array<bool, 256> letters{};
    for (const VariableRow& row : kVariableTable)
      letters[static_cast<unsigned char>(row.name.front())] = true;
    return letters;
  }();
  Environment environment;
  std::array<bool, kVariableTable.size()> seen{};
  for (; *entries != nullptr; ++entries) {
    const char* entry = *entries;
    if (!kFirstLetters[static_cast<unsigned char>(entry[0])])
      continue;
    const char* equals = std::strchr(entry, '=');
    if (equals == nullptr)
      continue;
    const std::optional<Variable> variable =
        find_variable(std::string_view(entry, static_cast<std::size_t>(equals - entry)));
    // The first entry of a name is its value, as getenv answers.
    if (!variable || std::exchange(seen[static_cast<std::size_t>(*variable)], true))
      continue;
    // A value that is not valid UTF-8 counts as unset.
    const std::string_view value = equals + 1;
    if (text::is_valid_utf8(value))
      environment[*variable] = std::string(value);
  }
  return environment;
}

Environment process_environment() {
  return read_environment(environ);
}

Resolution resolve_settings(std::span<const std::string> args, const Environment& environment,
                            unsigned processors) {
  cli::Landing to;
  // Before the command line: a failure report of the main thread, the
  // command line's own included, follows the backtrace style.
  if (cli::Refusal refusal = cli::take_all(ReadWhen::Always, environment, to))
    return {to.backtrace, UsageError{std::move(*refusal)}};
  Resolution resolution{to.backtrace, parse_runner_args(args, environment)};
  if (auto* accepted = std::get_if<Accepted>(&resolution.answer)) {
    to.settings = std::move(accepted->settings);
    // Every processor, unless the thread count's row takes its option or
    // its variable.
    to.settings.threads.count = processors == 0 ? 1 : processors;
    // After the command line's own refusals, for runs and listings alike.
    if (cli::Refusal refusal = cli::take_all(ReadWhen::Accepted, environment, to)) {
      resolution.answer = UsageError{std::move(*refusal)};
      return resolution;
    }
    accepted->settings = std::move(to.settings);
  }
  return resolution;
}

}  // namespace runner
