// How the process ends from inside, whatever ends it (std::terminate, a
// crash signal, exit() during a run, a stop signal): one thread ends it
// while any other waits, the file only a run's end completes goes first,
// and an end by a signal is that signal's default action. Shared by the
// failure hook, the crash path and the watches over a run; all of it is
// safe in a signal handler.
#pragma once

#include <optional>
#include <string>

namespace runner {

// Makes this thread the one whose failure ends the process (std::terminate,
// a signal that ends a case), so that its output and report go out alone:
// answers at once on the first thread to ask and when asked again there;
// any other thread waits for the end the first one makes. No lock, for a
// signal handler.
void take_process_end() noexcept;

// While it lives, a case that ends the process from inside removes the
// file at `path` (unlink(2): safe in a signal handler). Nothing for an
// empty `path`.
class RemovedOnCrash {
 public:
  explicit RemovedOnCrash(const std::optional<std::string>& path) noexcept;
  ~RemovedOnCrash();
  RemovedOnCrash(const RemovedOnCrash&) = delete;
  RemovedOnCrash& operator=(const RemovedOnCrash&) = delete;

 private:
  const char* previous_;
};

// Removes the file a RemovedOnCrash names, if any, once.
void remove_files_on_crash() noexcept;

// Ends the process by `signal`'s default action, as if it had never been
// blocked.
[[noreturn]] void end_process_by_signal(int signal);

}  // namespace runner
