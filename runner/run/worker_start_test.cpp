#include "runner/run/worker_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runner/run/worker.h"

namespace runner {
namespace {

TEST(WorkerStart, TheProcessNameIsThePathsLastPieceCut) {
  EXPECT_EQ(process_name("/proc/self/exe"), "exe");
  EXPECT_EQ(process_name("build/cli_parse"), "cli_parse");
  EXPECT_EQ(process_name("cli_parse"), "cli_parse");
  EXPECT_EQ(process_name("/x/a_program_named_at_length"), "a_program_named");
}

// This executable again, with the run's program name and the worker's
// argument last (through the loader when it was started through it).
TEST(WorkerStart, TheCommandIsThisExecutableAgain) {
  const WorkerCommand command = worker_command("the_program");
  EXPECT_EQ(command.path, "/proc/self/exe");
  ASSERT_FALSE(command.args.empty());
  EXPECT_EQ(command.args.back(), worker::kWorkerArgument);
  if (command.args.size() == 2) {
    EXPECT_EQ(command.args[0], "the_program");
  } else {
    ASSERT_EQ(command.args.size(), 5u);
    EXPECT_EQ(command.args[1], "--argv0");
    EXPECT_EQ(command.args[2], "the_program");
  }
}

TEST(WorkerStart, ProcSaysWhatItCan) {
  EXPECT_TRUE(read_link("/proc/self/exe").has_value());
  EXPECT_EQ(read_link("/proc/self/no such link"), std::nullopt);
  EXPECT_TRUE(read_name("/proc/self").has_value());
  EXPECT_EQ(read_name("/proc/no such process"), std::nullopt);
}

// A started process has its pipes and its output on the worker's
// descriptors, and nothing on the note's when there is none; the run's
// ends are its own (close-on-exec). Its pidfd turns readable as it ends,
// and its report pipe ends with it.
TEST(WorkerStart, AStartedProcessHasItsDescriptorsAndEnds) {
  const worker::Descriptors fds = worker::worker_descriptors();
  const auto open_there = [](int fd) { return "test -e /proc/$$/fd/" + std::to_string(fd); };
  const std::string script = open_there(fds.command) + " && " + open_there(fds.report) + " && " +
                             open_there(fds.output) + " && ! " + open_there(fds.note_page) +
                             " && exit 7; exit 1";
  const WorkerCommand command{"/bin/sh", {"sh", "-c", script}};
  int output = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(output, 0);
  Spawned spawned = spawn_worker(command, fds, -1, output);
  close_fd(output);
  EXPECT_EQ(output, -1);
  ASSERT_EQ(spawned.error, 0);
  ASSERT_GT(spawned.pid, 0);
  for (const int fd : {spawned.command_fd, spawned.report_fd}) {
    EXPECT_TRUE(fd < fds.command || fd > fds.output) << fd;
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
  }
  int pidfd = open_pidfd(spawned.pid);
  if (pidfd >= 0) {
    pollfd ended{pidfd, POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 60'000), 1);
  }
  char byte;
  EXPECT_EQ(::read(spawned.report_fd, &byte, 1), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(spawned.pid, &status, 0), spawned.pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  close_fd(pidfd);
  close_fd(spawned.command_fd);
  close_fd(spawned.report_fd);
}

TEST(WorkerStart, ACommandThatCannotRunIsAnError) {
  const WorkerCommand command{"/no such program", {"x"}};
  int output = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(output, 0);
  const Spawned spawned = spawn_worker(command, worker::worker_descriptors(), -1, output);
  close_fd(output);
  EXPECT_NE(spawned.error, 0);
  EXPECT_EQ(spawned.pid, 0);
  EXPECT_EQ(spawned.command_fd, -1);
  EXPECT_EQ(spawned.report_fd, -1);
}

}  // namespace
}  // namespace runner
