// A fixture for the end-to-end tests of cases that crash
// (tests/e2e/test_crashes.py, test_isolation.py): one case for each way a
// case's thread dies of a signal (std::abort, an integer division by zero,
// a null dereference, the stack's overflow), one whose thread starts a
// thread that dereferences null, one that ends in std::terminate, one that
// ends its process with _exit, one that never ends, two that pass, one that
// names the descriptors its process has open, and one that ends its process
// but leaves a child behind. Each case that dies writes a line
// first, so that its capture shows. Kept apart from the other fixtures because a run in one process
// with one of these never gets to its summary.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include "runner/test.h"

namespace {

// Never set: the recursion's way out, which the compiler cannot see is
// never taken.
volatile bool g_deep_enough = false;

// Recurses until the stack runs out. Not a tail call (the frame is read
// after the call returns), so the compiler cannot make it a loop.
[[gnu::noinline]] int recurse(volatile char* caller) {
  volatile char frame[256];
  frame[0] = static_cast<char>(caller[0] + 1);
  if (g_deep_enough)
    return frame[0];
  return recurse(frame) + frame[0];
}

}  // namespace

QUORL_TEST(crash_abort) {
  std::cout << "crash_abort is about to abort\n";
  std::abort();
}

QUORL_TEST(crash_divide) {
  std::cout << "crash_divide is about to divide by zero\n";
  // Both read at run time: the compiler cannot fold the division away.
  volatile int dividend = 1;
  volatile int divisor = 0;
  volatile int quotient = dividend / divisor;
  (void)quotient;
}

QUORL_TEST(crash_descriptors) {
  // "open: 0 1 2": each open descriptor of the process but the one that
  // reads the list, in the order listed.
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr)
    return;
  const int own = ::dirfd(folder);
  std::string open = "open:";
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != std::to_string(own))
      open += " " + name;
  }
  ::closedir(folder);
  std::cout << open << "\n";
}

QUORL_TEST(crash_exit) {
  std::cout << "crash_exit is about to end its process\n";
  std::cout.flush();
  ::_exit(3);
}

QUORL_TEST(crash_hang) {
  std::cout << "crash_hang never ends\n";
  for (;;)
    ::pause();
}

QUORL_TEST(crash_null) {
  std::cout << "crash_null is about to dereference null\n";
  // A volatile store through a pointer read at run time: neither can go.
  volatile int* volatile pointer = nullptr;
  *pointer = 1;
}

QUORL_TEST(crash_ok) {}

QUORL_TEST(crash_ok2) {}

QUORL_TEST(crash_overflow) {
  std::cout << "crash_overflow is about to overflow its stack\n";
  volatile char first = 0;
  (void)recurse(&first);
}

QUORL_TEST(crash_thread) {
  std::cout << "crash_thread starts a thread that dereferences null\n";
  std::thread([] {
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
  }).join();
}

QUORL_TEST(crash_terminate) {
  std::cout << "crash_terminate is about to terminate\n";
  std::terminate();
}

QUORL_TEST(crash_orphan) {
  // The child holds every descriptor of this process, and lives until its
  // standard input ends.
  const pid_t child = ::fork();
  if (child == 0) {
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  std::cout << "crash_orphan left " << child << " behind\n";
  std::cout.flush();
  ::_exit(3);
}
