/*
 * Hands the captured text, then the report, to write_all by descriptor; results are ignored, so a
 * failed first write still leaves the report attempted.
 */
#include "runner/fatal_report.h"

#include <unistd.h>

#include "runner/write.h"

namespace runner {

void write_fatal_report_to_console(const FatalReport& fatal) noexcept {
  (void)write_all(STDOUT_FILENO, fatal.captured);
  (void)write_all(STDERR_FILENO, fatal.report);
}

void write_fatal_report_to_standard_error(const FatalReport& fatal) noexcept {
  (void)write_all(STDERR_FILENO, fatal.captured);
  (void)write_all(STDERR_FILENO, fatal.report);
}

}  // namespace runner
