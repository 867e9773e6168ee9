#include "runner/test.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "runner/concat.h"
#include "runner/runner.h"
#include "runner/write.h"

namespace runner {

namespace detail {
namespace {

// The first of the declared cases, the last one registered, and how many
// there are: constant initialized, so that they are there before any
// file's registrations run.
const CaseRegistration* g_registered = nullptr;
std::size_t g_registered_count = 0;

}  // namespace

CaseRegistration::CaseRegistration(CaseDescriptor descriptor, void (*body)(),
                                   std::initializer_list<CaseAttribute> attributes) noexcept
    : descriptor_(descriptor) {
  descriptor_.body = body;
  link(attributes);
}

CaseRegistration::CaseRegistration(CaseDescriptor descriptor, void (*bench)(Bencher&),
                                   std::initializer_list<CaseAttribute> attributes) noexcept
    : descriptor_(descriptor) {
  descriptor_.bench = bench;
  link(attributes);
}

void CaseRegistration::link(std::initializer_list<CaseAttribute> attributes) noexcept {
  for (const CaseAttribute& attribute : attributes)
    attribute.apply(descriptor_);
  next_ = g_registered;
  g_registered = this;
  ++g_registered_count;
}

}  // namespace detail

namespace {

std::string place_of(const CaseDescriptor& descriptor) {
  return concat({descriptor.source_path, ":", std::to_string(descriptor.start_line), ":",
                 std::to_string(descriptor.start_col)});
}

}  // namespace

RegisteredCases registered_cases() {
  // Sorted as names, each with its descriptor's address, then copied once:
  // moving the descriptors themselves (128 bytes each) while sorting, and
  // again as the list grew, was a fifth of what 1,000 cases add to a
  // program's start (BENCHMARKS.md).
  struct Entry {
    std::string_view name;
    const CaseDescriptor* descriptor;
  };
  std::vector<Entry> order;
  order.reserve(detail::g_registered_count);
  for (const detail::CaseRegistration* entry = detail::g_registered; entry != nullptr;
       entry = entry->next()) {
    order.push_back({entry->descriptor().name, &entry->descriptor()});
  }
  // Byte order of names; the places of one name in the order they are
  // written, so that the error reads the same whatever the link order.
  std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    if (const int by_name = a.name.compare(b.name); by_name != 0)
      return by_name < 0;
    if (a.descriptor->source_path != b.descriptor->source_path)
      return a.descriptor->source_path < b.descriptor->source_path;
    return a.descriptor->start_line < b.descriptor->start_line;
  });
  RegisteredCases registered;
  registered.cases.reserve(order.size());
  for (const Entry& entry : order)
    registered.cases.push_back(*entry.descriptor);
  const auto twin = std::adjacent_find(
      registered.cases.begin(), registered.cases.end(),
      [](const CaseDescriptor& a, const CaseDescriptor& b) { return a.name == b.name; });
  if (twin != registered.cases.end()) {
    registered.error = concat({"two cases are named `", twin->name, "`: ", place_of(*twin), " and ",
                               place_of(*(twin + 1))});
  }
  return registered;
}

void run_registered_cases(int argc, char** argv) {
  const RegisteredCases registered = registered_cases();
  if (!registered.error.empty()) {
    (void)write_all(STDERR_FILENO, concat({"error: ", registered.error, "\n"}));
    std::exit(101);
  }
  runner_main(argc, argv, registered.cases);
}

}  // namespace runner
