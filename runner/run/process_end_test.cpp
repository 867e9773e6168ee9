#include "runner/run/process_end.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "runner/concat.h"

namespace runner {
namespace {

// --- one thread ends the process ------------------------------------------------

// The thread that takes the end goes on (and may ask again); any other
// waits for the end it makes. In a child: the end, once taken, is taken
// for the whole process.
TEST(ProcessEndDeathTest, TheFirstThreadTakesTheEndOthersWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        take_process_end();
        take_process_end();
        std::thread other([] {
          take_process_end();
          std::_Exit(3);  // never: the end is another thread's
        });
        other.detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// --- an end by a signal ------------------------------------------------------------

// Its default action, though the signal is handled elsewhere and blocked
// on this thread.
TEST(ProcessEndDeathTest, BySignalTakesItsDefaultActionEvenBlocked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGTERM, SIGINT, SIGSEGV}) {
    EXPECT_EXIT(
        {
          std::signal(signal, [](int) { std::_Exit(4); });
          sigset_t blocked;
          sigemptyset(&blocked);
          sigaddset(&blocked, signal);
          pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
          end_process_by_signal(signal);
        },
        ::testing::KilledBySignal(signal), "")
        << "signal " << signal;
  }
}

// --- files removed on a crash --------------------------------------------------

bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

std::string temporary_file(const char* name) {
  std::string path = concat({::testing::TempDir(), name});
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0) << path;
  ::close(fd);
  return path;
}

TEST(RemovedOnCrash, NamesTheFileACrashRemovesWhileItLives) {
  const std::optional<std::string> outer = temporary_file("removed_on_crash_outer");
  const std::optional<std::string> inner = temporary_file("removed_on_crash_inner");
  {
    const RemovedOnCrash none(std::nullopt);
    remove_files_on_crash();
  }
  {
    const RemovedOnCrash removed(outer);
    {
      const RemovedOnCrash also(inner);
      remove_files_on_crash();
      EXPECT_FALSE(exists(*inner));
      EXPECT_TRUE(exists(*outer));
    }
    remove_files_on_crash();
    EXPECT_FALSE(exists(*outer));
  }
  (void)temporary_file("removed_on_crash_outer");
  remove_files_on_crash();  // no longer named
  EXPECT_TRUE(exists(*outer));
  ::unlink(outer->c_str());
}

}  // namespace
}  // namespace runner
