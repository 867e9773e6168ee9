// A fixture for the end-to-end tests of cases that do what test code does
// (tests/e2e/test_processes.py): fork children that crash, terminate, fail
// a check or return from the case; start helper programs and stop them with
// SIGTERM; close or replace descriptors; execute another program; end the
// process with exit(0); write to every pipe they find; write a lot in
// small pieces. Each case that
// passes checks what its children did, so that a run that lets a child act
// as the case, or leaves a helper a signal blocked, fails here. The cases
// that end or break their process (exec, exit, closing every descriptor)
// are meant to be picked by name.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "runner/test.h"

namespace {

// The status the end of the child `pid` leaves, as waitpid says it.
int status_of(pid_t pid) {
  runner::check_that(pid >= 0, "fork failed");
  int status = 0;
  runner::check_eq(::waitpid(pid, &status, 0), pid);
  return status;
}

// Forks a child that runs `child`, which ends it, and answers its status.
int status_of_child(void (*child)()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    child();
    std::_Exit(99);  // not reached
  }
  return status_of(pid);
}

bool killed_by(int status, int signal) {
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

bool exited_with(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// What `command` writes on its standard output, run by the shell.
std::string output_of(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  runner::check_that(pipe != nullptr, "popen failed");
  std::string text;
  char buffer[256];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, got);
  ::pclose(pipe);
  return text;
}

// The descriptors open in this process from 3 on.
std::vector<int> open_descriptors() {
  std::vector<int> found;
  DIR* folder = ::opendir("/proc/self/fd");
  runner::check_that(folder != nullptr, "cannot list /proc/self/fd");
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] != '.' && fd >= 3 && fd != own)
      found.push_back(fd);
  }
  ::closedir(folder);
  return found;
}

void replace_with_dev_null(int fd) {
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, fd);
  ::close(null);
}

// Set in a child that calls exit(): the leak check a sanitizer makes at
// exit is of the memory the child copied from the run, not the child's.
bool g_in_child = false;

}  // namespace

// Asked by LeakSanitizer, where the build has it, before its check at exit.
extern "C" int __lsan_is_turned_off() {
  return g_in_child ? 1 : 0;
}

QUORL_TEST(child_crashes) {
  // A death test: the child dies by its signal, silently, as any child.
  const int status = status_of_child([] { std::abort(); });
  runner::check_that(killed_by(status, SIGABRT), "the child did not die by SIGABRT");
}

QUORL_TEST(child_exits) {
  const int status = status_of_child([] {
    g_in_child = true;
    std::exit(7);
  });
  runner::check_that(exited_with(status, 7), "the child did not exit with 7");
}

QUORL_TEST(child_fails_check) {
  // A check that fails in the child ends the child, not the case.
  const int status = status_of_child([] { runner::check_eq(1, 2); });
  runner::check_that(exited_with(status, 101), "the child's failed check did not end it with 101");
}

QUORL_TEST(child_returns) {
  // A child that falls through (after an exec that failed, say) returns
  // from the case: it ends there.
  const pid_t pid = ::fork();
  if (pid == 0)
    return;
  runner::check_that(exited_with(status_of(pid), 0), "the child that returned did not exit with 0");
}

QUORL_TEST(child_terminates) {
  const int status = status_of_child([] { std::terminate(); });
  runner::check_that(killed_by(status, SIGABRT), "the terminated child did not die by SIGABRT");
}

QUORL_TEST(chatty_output) {
  // 600,000 small writes, as a log that writes field by field: what the
  // run pays for each of them shows here.
  for (int i = 0; i < 200000; ++i)
    std::cout << "line " << i % 10 << '\n';
}

QUORL_TEST(closes_every_descriptor) {
  for (const int fd : open_descriptors())
    ::close(fd);
}

QUORL_TEST(closes_low_descriptors) {
  // What daemon-style code does with the descriptors it expects.
  for (int fd = 3; fd <= 9; ++fd)
    ::close(fd);
}

QUORL_TEST(execs_another_program) {
  std::cout << "execs_another_program is about to run true\n";
  std::cout.flush();
  ::execl("/bin/true", "true", static_cast<char*>(nullptr));
}

QUORL_TEST(exits_zero) {
  std::cout << "exits_zero is about to exit\n";
  std::exit(0);
}

QUORL_TEST(helper_pipe_breaks) {
  // A helper whose reader goes away dies by SIGPIPE, as from a shell.
  runner::check_eq(output_of("bash -c 'yes | head -c1 >/dev/null; echo ${PIPESTATUS[0]}'"),
                   std::string("141\n"));
}

QUORL_TEST(helper_signal_state) {
  // Nothing blocked, and none of the signals the runner handles ignored.
  const std::string status = output_of("grep -E '^Sig(Blk|Ign):' /proc/self/status");
  std::uint64_t blocked = 0;
  std::uint64_t ignored = 0;
  const std::size_t blk = status.find("SigBlk:");
  const std::size_t ign = status.find("SigIgn:");
  runner::check_that(blk != std::string::npos && ign != std::string::npos, status);
  blocked = std::stoull(status.substr(blk + 7), nullptr, 16);
  ignored = std::stoull(status.substr(ign + 7), nullptr, 16);
  runner::check_eq(blocked, std::uint64_t{0});
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE})
    runner::check_eq(ignored & (std::uint64_t{1} << (signal - 1)), std::uint64_t{0});
}

QUORL_TEST(helper_stopped_by_sigterm) {
  // A helper server the case stops: SIGTERM ends it at once.
  pid_t pid = 0;
  char sleep_name[] = "sleep";
  char seconds[] = "60";
  char* argv[] = {sleep_name, seconds, nullptr};
  runner::check_eq(::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
  ::kill(pid, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      runner::fail("the helper lived on after SIGTERM");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  runner::check_that(killed_by(status, SIGTERM), "the helper did not die by SIGTERM");
}

QUORL_TEST(replaces_every_descriptor) {
  for (const int fd : open_descriptors())
    replace_with_dev_null(fd);
}

QUORL_TEST(replaces_low_descriptors) {
  for (int fd = 3; fd <= 9; ++fd)
    replace_with_dev_null(fd);
}

QUORL_TEST(writes_to_every_pipe) {
  // A header that would announce a long message, on every pipe it finds.
  const char header[] = {2, 0, 0, 0, 1};
  for (const int fd : open_descriptors())
    (void)!::write(fd, header, sizeof header);
}
