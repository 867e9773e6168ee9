// The printers of the settings: every field by name, texts quoted.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runner/cli/options.h"
#include "runner/report/formats.h"
#include "text/debug_quote.h"

namespace runner {

namespace {

// Marks a text for quoting. It only views the text, so it is made and streamed within one
// expression.
struct Quoted {
  std::string_view text;
};
std::ostream& operator<<(std::ostream& out, Quoted quoted) {
  return out << text::debug_quoted(quoted.text);
}

struct Texts {
  const std::vector<std::string>& texts;
};
std::ostream& operator<<(std::ostream& out, Texts list) {
  out << '[';
  // The separator depends on the element's address, not its text, so equal texts are still
  // separated: "a" and "a" print as two items with one comma between.
  for (const std::string& text : list.texts)
    out << (&text == list.texts.data() ? "" : ", ") << Quoted{text};
  return out << ']';
}

// The suffix is a literal beside the raw tick count: a warn time of 50 ms prints as 50000000ns.
std::ostream& operator<<(std::ostream& out, const TimeThreshold& pair) {
  return out << pair.warn.count() << "ns/" << pair.critical.count() << "ns";
}

// The flag prints as true or false only on a stream already set to boolalpha, which the
// RunnerOptions printer does first.
std::ostream& operator<<(std::ostream& out, const TimeThresholds& t) {
  return out << "{error_on_excess=" << t.error_on_excess << " unit=" << t.unit
             << " integration=" << t.integration << " doc_test=" << t.doc_test
             << " other=" << t.other << '}';
}

// Must stay above the Maybe printer: that template finds it by ordinary lookup where it is
// defined, since argument-dependent lookup searches std::chrono, not this namespace.
std::ostream& operator<<(std::ostream& out, std::chrono::seconds seconds) {
  return out << seconds.count() << 's';
}

template <class T>
struct Maybe {
  const std::optional<T>& value;
};
template <class T>
Maybe(const std::optional<T>&) -> Maybe<T>;
template <class T>
std::ostream& operator<<(std::ostream& out, Maybe<T> maybe) {
  // An unset value prints a bare none, while a text that reads none is quoted, so the two stay
  // distinct.
  if (!maybe.value)
    return out << "none";
  if constexpr (std::is_same_v<T, std::string>)
    return out << Quoted{*maybe.value};
  else
    return out << *maybe.value;
}

// Indexed by the enumerator's number: the order must match the enum, and a new enumerator needs an
// entry here.
constexpr const char* kIgnoredModes[] = {"normal", "include", "only"};
constexpr const char* kColorChoices[] = {"auto", "always", "never"};

}  // namespace

// boolalpha stays set on the stream after this returns.
std::ostream& operator<<(std::ostream& out, const RunnerOptions& o) {
  return out << std::boolalpha << "list=" << o.list << " filters=" << Texts{o.filters}
             << " filter_exact=" << o.filter_exact << " skip=" << Texts{o.skip}
             << " exclude_should_panic=" << o.exclude_should_panic
             << " ignored_mode=" << kIgnoredModes[static_cast<int>(o.ignored_mode)]
             << " run_tests=" << o.run_tests << " run_benchmarks=" << o.run_benchmarks
             << " no_capture=" << o.no_capture << " show_output=" << o.show_output
             << " color=" << kColorChoices[static_cast<int>(o.color)]
             << " format=" << report_format(o.format).name
             << " test_threads=" << Maybe{o.test_threads} << " shuffle=" << o.shuffle
             << " shuffle_seed=" << Maybe{o.shuffle_seed} << " fail_fast=" << o.fail_fast
             << " force_run_in_process=" << o.force_run_in_process
             << " time_options=" << Maybe{o.time_options} << " logfile=" << Maybe{o.logfile};
}

// The options go first, as their printer's boolalpha also governs isolate below. The shard prints
// as index/count, so index 2 of 3 shards is 2/3.
std::ostream& operator<<(std::ostream& out, const RunSettings& s) {
  return out << s.options << " test_filter=" << Maybe{s.test_filter} << " shard=" << s.shard.index
             << '/' << s.shard.count << " shard_status_file=" << Maybe{s.files.shard_status}
             << " junit_file=" << Maybe{s.files.junit}
             << " premature_exit_file=" << Maybe{s.files.premature_exit}
             << " threads=" << s.threads.count << " threads_failure=" << Maybe{s.threads.failure}
             << " stack_size=" << s.stack_size << " term=" << Maybe{s.terminal.term}
             << " msyscon=" << Maybe{s.terminal.msyscon} << " isolate=" << s.isolate
             << " case_time_limit=" << Maybe{s.case_time_limit};
}

}  // namespace runner
