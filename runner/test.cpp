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

// The first of the declared cases, the last one registered: constant
// initialized, so that it is there before any file's registrations run.
const CaseRegistration* g_registered = nullptr;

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
}

}  // namespace detail

namespace {

std::string place_of(const CaseDescriptor& descriptor) {
  return concat({descriptor.source_path, ":", std::to_string(descriptor.start_line), ":",
                 std::to_string(descriptor.start_col)});
}

}  // namespace

RegisteredCases registered_cases() {
  RegisteredCases registered;
  for (const detail::CaseRegistration* entry = detail::g_registered; entry != nullptr;
       entry = entry->next()) {
    registered.cases.push_back(entry->descriptor());
  }
  // Byte order of names; the places of one name in the order they are
  // written, so that the error reads the same whatever the link order.
  std::sort(registered.cases.begin(), registered.cases.end(),
            [](const CaseDescriptor& a, const CaseDescriptor& b) {
              if (a.name != b.name)
                return a.name < b.name;
              if (a.source_path != b.source_path)
                return a.source_path < b.source_path;
              return a.start_line < b.start_line;
            });
  const auto twin = std::adjacent_find(
      registered.cases.begin(), registered.cases.end(),
      [](const CaseDescriptor& a, const CaseDescriptor& b) { return a.name == b.name; });
  if (twin != registered.cases.end()) {
    registered.error = concat({"two cases are named `", twin->name, "`: ", place_of(*twin),
                               " and ", place_of(*(twin + 1))});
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
