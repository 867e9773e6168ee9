// The runner's own command line: a scan into option occurrences, the
// ordered checks that join options or read the environment, then one loop
// that applies each given option by its row. Each step may end parsing with
// a message; the first that does ends it.
#include "runner/cli/options.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/cli/help.h"
#include "runner/cli/option_table.h"
#include "runner/cli/variables.h"
#include "runner/concat.h"
#include "runner/report/formats.h"
#include "text/debug_quote.h"
#include "text/decimal.h"
#include "text/utf8.h"

namespace runner {
namespace {

using cli::kOptionTable;
using cli::option_row;
using cli::OptionId;
using cli::OptionKind;
using cli::OptionRow;
using cli::read_number;

// Collected occurrences of one option; values in command-line order.
struct Occurrences {
  std::size_t count = 0;
  std::vector<std::string> values;
};

struct Scan {
  std::array<Occurrences, kOptionTable.size()> seen;  // by row
  std::vector<std::string> free;

  static std::size_t row_of(const OptionRow& option) {
    return static_cast<std::size_t>(&option - kOptionTable.data());
  }
  Occurrences& of(const OptionRow& option) { return seen[row_of(option)]; }
  const Occurrences& of(const OptionRow& option) const { return seen[row_of(option)]; }
  const Occurrences& of(OptionId id) const { return seen[static_cast<std::size_t>(id)]; }
  bool has(OptionId id) const { return of(id).count != 0; }
  bool has(const OptionRow& option) const { return of(option).count != 0; }
  const std::string* value(OptionId id) const {
    const std::vector<std::string>& values = of(id).values;
    return values.empty() ? nullptr : &values.front();
  }
};

const OptionRow* find_long(std::string_view name) {
  for (const OptionRow& option : kOptionTable) {
    if (!option.long_name.empty() && option.long_name == name)
      return &option;
  }
  return nullptr;
}

const OptionRow* find_short(std::string_view name) {
  for (const OptionRow& option : kOptionTable) {
    if (option.short_name != '\0' && name.size() == 1 && option.short_name == name[0])
      return &option;
  }
  return nullptr;
}

// "--name", as messages spell an option out.
std::string dashed(const OptionRow& option) {
  return concat({"--", option.long_name});
}
std::string dashed(OptionId id) {
  return dashed(option_row(id));
}

void record(Scan& scan, const OptionRow& option, std::string value, bool has_value) {
  Occurrences& entry = scan.of(option);
  ++entry.count;
  if (has_value)
    entry.values.push_back(std::move(value));
}

// Arguments are texts: one that is not UTF-8 is refused with a clear message
// (the bytes shown escaped, so the message stays one line of text) instead
// of becoming a filter that silently matches nothing.
std::optional<std::string> not_text(const std::string& arg) {
  if (text::is_valid_utf8(arg))
    return std::nullopt;
  return "argument is not valid Unicode text: " + text::debug_quoted(arg);
}

// Step 1: options and free arguments; answers an error message or nothing.
// Each argument is checked for UTF-8 when the scan reaches it, also when it
// is taken as the value of the option before it.
std::optional<std::string> scan_arguments(std::span<const std::string> args, Scan& scan) {
  bool options_ended = false;
  std::size_t i = 1;
  // Records the next argument as the value of `option`, or answers the
  // missing-argument message when there is none.
  const auto value_from_next = [&](const OptionRow& option) -> std::optional<std::string> {
    if (i + 1 >= args.size())
      return concat({"Argument to option '", option.message_name(), "' missing"});
    if (auto error = not_text(args[i + 1]))
      return error;
    record(scan, option, args[++i], true);
    return std::nullopt;
  };
  for (; i < args.size(); ++i) {
    if (auto error = not_text(args[i]))
      return error;
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      scan.free.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg[1] == '-') {
      const std::string_view body = std::string_view(arg).substr(2);
      const std::size_t equals = body.find('=');
      const std::string_view name = body.substr(0, equals);
      const OptionRow* option = find_long(name);
      if (option == nullptr)
        return concat({"Unrecognized option: '", name, "'"});
      if (option->kind == OptionKind::Flag) {
        if (equals != std::string_view::npos)
          return concat({"Option '", option->message_name(), "' does not take an argument"});
        record(scan, *option, {}, false);
      } else if (equals != std::string_view::npos) {
        record(scan, *option, std::string(body.substr(equals + 1)), true);
      } else if (auto error = value_from_next(*option)) {
        return error;
      }
      continue;
    }
    // A cluster of short options, one character (code point) at a time.
    const std::string_view cluster = std::string_view(arg).substr(1);
    std::size_t pos = 0;
    while (pos < cluster.size()) {
      std::size_t length = text::utf8_sequence_length(cluster.substr(pos));
      if (length == 0)
        length = 1;
      const std::string_view name = cluster.substr(pos, length);
      pos += length;
      const OptionRow* option = find_short(name);
      if (option == nullptr)
        return concat({"Unrecognized option: '", name, "'"});
      if (option->kind == OptionKind::Flag) {
        record(scan, *option, {}, false);
        continue;
      }
      if (pos < cluster.size()) {
        record(scan, *option, std::string(cluster.substr(pos)), true);
      } else if (auto error = value_from_next(*option)) {
        return error;
      }
      break;
    }
  }
  for (const OptionRow& option : kOptionTable) {
    if (option.kind != OptionKind::Multi && scan.of(option).count > 1)
      return concat({"Option '", option.message_name(), "' given more than once"});
  }
  return std::nullopt;
}

// The refusal of something that needs the unstable-options gate: `what` is
// "flag", "option" or "format".
std::string nightly_only(std::string_view name, std::string_view what) {
  return concat({"The \"", name, "\" ", what,
                 " is only accepted on the nightly compiler with -Z unstable-options"});
}

// With the gate closed: the first gated option given, in table order, is
// refused.
std::optional<std::string> refuse_gated(const Scan& scan) {
  for (const OptionRow& option : kOptionTable) {
    if (option.unstable && scan.has(option))
      return nightly_only(option.long_name, option.kind == OptionKind::Flag ? "flag" : "option");
  }
  return std::nullopt;
}

// The format names as the --format error lists them: "a, b, c or d".
std::string format_choices() {
  std::string text;
  for (std::size_t row = 0; row < kReportFormats.size(); ++row) {
    if (row != 0)
      text += row + 1 == kReportFormats.size() ? " or " : ", ";
    text += kReportFormats[row].name;
  }
  return text;
}

}  // namespace

namespace cli::read {

std::optional<std::string> terse(const OptionRow&, const Given&, OutputFormat& field) {
  field = *find_report_format("terse");
  return std::nullopt;
}

std::optional<std::string> thread_count(const OptionRow& row, const Given& given,
                                        std::optional<std::size_t>& field) {
  const text::DecimalReading number =
      read_number(given.values.front(), std::numeric_limits<std::size_t>::max());
  if (!number.ok()) {
    return concat({"argument for ", dashed(row),
                   " must be a number > 0 (error: ", text::describe(number.problem), ")"});
  }
  if (number.value == 0)
    return concat({"argument for ", dashed(row), " must not be 0"});
  field = static_cast<std::size_t>(number.value);
  return std::nullopt;
}

std::optional<std::string> seed(const OptionRow& row, const Given& given,
                                std::optional<std::uint64_t>& field) {
  const text::DecimalReading number = read_number(given.values.front());
  if (!number.ok()) {
    return concat({"argument for ", dashed(row),
                   " must be a number (error: ", text::describe(number.problem), ")"});
  }
  field = number.value;
  return std::nullopt;
}

std::optional<std::string> color(const OptionRow& row, const Given& given, ColorChoice& field) {
  const std::string& value = given.values.front();
  if (value == "auto") {
    field = ColorChoice::Auto;
  } else if (value == "always") {
    field = ColorChoice::Always;
  } else if (value == "never") {
    field = ColorChoice::Never;
  } else {
    return concat(
        {"argument for ", dashed(row), " must be auto, always, or never (was ", value, ")"});
  }
  return std::nullopt;
}

std::optional<std::string> format(const OptionRow& row, const Given& given, OutputFormat& field) {
  const std::string& name = given.values.front();
  const std::optional<OutputFormat> format = find_report_format(name);
  if (!format)
    return concat(
        {"argument for ", dashed(row), " must be ", format_choices(), " (was ", name, ")"});
  if (report_format(*format).unstable && !given.gate_open)
    return nightly_only(name, "format");
  field = *format;
  return std::nullopt;
}

}  // namespace cli::read

ParseOutcome parse_runner_args(std::span<const std::string> args, const Environment& environment) {
  const std::string program = args.empty() ? std::string("...") : args.front();

  // The scan: options and free arguments.
  Scan scan;
  if (auto error = scan_arguments(args, scan))
    return UsageError{std::move(*error)};

  // Help, whatever else is wrong with the values.
  if (scan.has(OptionId::Help))
    return HelpRequested{cli::help_text(program)};

  // The variables the checks below read; a refused value stops the process
  // on the main thread.
  cli::Landing to;
  const auto take = [&environment, &to](Variable variable) -> std::optional<MainThreadFailure> {
    if (cli::Refusal refusal = cli::take(variable, environment, to))
      return MainThreadFailure{std::move(*refusal)};
    return std::nullopt;
  };

  // The unstable-options gate.
  bool gate_open = false;
  if (const std::string* z = scan.value(OptionId::Z)) {
    if (auto failure = take(Variable::Unstable))
      return *failure;
    if (!to.unlocked)
      return UsageError{"the option `Z` is only accepted on the nightly compiler"};
    if (*z != "unstable-options")
      return UsageError{"Unrecognized option to `Z`"};
    gate_open = true;
  }
  if (!gate_open) {
    if (auto refusal = refuse_gated(scan))
      return UsageError{std::move(*refusal)};
  }

  RunnerOptions& options = to.settings.options;

  // Applies a given option by its row, once: a check below that reads an
  // option's value applies its row first, ahead of the table's order.
  std::array<bool, kOptionTable.size()> applied{};
  const auto apply = [&](const OptionRow& option) -> cli::Refusal {
    if (option.apply == nullptr || !scan.has(option) ||
        std::exchange(applied[Scan::row_of(option)], true))
      return std::nullopt;
    return option.apply(option, cli::Given{scan.of(option).values, gate_open}, options);
  };

  // Timing, with the threshold variables.
  if (gate_open && (scan.has(OptionId::ReportTime) || scan.has(OptionId::EnsureTime))) {
    options.time_options.emplace().error_on_excess = scan.has(OptionId::EnsureTime);
    for (Variable kind : {Variable::TimeUnit, Variable::TimeIntegration, Variable::TimeDocTest}) {
      if (auto failure = take(kind))
        return *failure;
    }
  }

  // Shuffle seed: the option, else the variable.
  if (auto refusal = apply(option_row(OptionId::ShuffleSeed)))
    return UsageError{std::move(*refusal)};
  if (gate_open) {
    if (auto failure = take(Variable::ShuffleSeed))
      return *failure;
  }

  // The two ignored modes exclude each other.
  if (scan.has(OptionId::IncludeIgnored) && scan.has(OptionId::Ignored)) {
    return UsageError{concat({"the options ", dashed(OptionId::IncludeIgnored), " and ",
                              dashed(OptionId::Ignored), " are mutually exclusive"})};
  }

  // Every other given option, by its row, in table order.
  for (const OptionRow& option : kOptionTable) {
    if (auto refusal = apply(option))
      return UsageError{std::move(*refusal)};
  }

  // What rows leave to the others and to the environment: the flags, else
  // the variables.
  options.run_tests = !scan.has(OptionId::Bench) || scan.has(OptionId::Test);
  options.filters = std::move(scan.free);
  if (auto failure = take(Variable::NoCapture))
    return *failure;
  // A build system's protocol, not the command line: no gate.
  if (auto failure = take(Variable::FailFast))
    return *failure;
  if (gate_open) {
    if (auto failure = take(Variable::Shuffle))
      return *failure;
  }

  // The deprecation warning of --logfile. A console run's report starts with
  // a line feed, which ends the warning's line; a listing's does not. A
  // machine-readable report must be all that standard output holds.
  Notice notice;
  if (options.logfile) {
    notice.text = concat({"warning: `", dashed(OptionId::Logfile), "` is deprecated"});
    notice.to_standard_error = report_format(options.format).machine_readable;
    if (notice.to_standard_error || options.list)
      notice.text += '\n';
  }
  return Accepted{std::move(to.settings), std::move(notice)};
}

}  // namespace runner
