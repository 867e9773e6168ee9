// Starting a worker process (worker.h) for the run's pool (worker_pool.h):
// the command that starts one (the run's own executable again, through the
// dynamic loader when the run was started through it), its start with its
// pipes, the note's page and its output on the descriptors a worker
// expects (worker_descriptors()) and nothing else open, and what /proc
// says of a worker once it runs. No bookkeeping and no waiting: the pool
// keeps what it starts and reads what it says.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/run/worker_protocol.h"

namespace runner {

// What starts a worker: this executable again, with the run's program
// name as its argv[0] and the worker's argument.
struct WorkerCommand {
  std::string path = "/proc/self/exe";
  std::vector<std::string> args;
};

// The command of the workers of a run whose program name is `program`.
// Started through the dynamic loader (`ld.so PROGRAM`), /proc/self/exe is
// the loader: it runs the workers too, given the program's path and name.
WorkerCommand worker_command(const std::string& program);

// A started worker and the parent's ends of its pipes; or the error of its start.
struct Spawned {
  pid_t pid = 0;
  int command_fd = -1;  // the parent writes
  int report_fd = -1;   // the parent reads
  int error = 0;
};

// Starts a worker as `command` says: its pipes, the note's page (`note_fd`,
// -1: none) and its output (`output_fd`) on its descriptors (`fds`),
// nothing else open above them (the worker closes those below), no signal
// blocked (what its cases start inherits it). It leaves the signals that
// stop a run to the run (a stop sent to the process group, Ctrl-C, is the
// run's to act on: it ends its workers itself). The parent's ends of the
// pipes are close-on-exec, off the worker's descriptors.
Spawned spawn_worker(const WorkerCommand& command, const worker::Descriptors& fds, int note_fd,
                     int output_fd);

// A descriptor that turns readable when `pid` (a child) ends, and stays
// so; -1 on a kernel without them.
int open_pidfd(pid_t pid) noexcept;

// Closes `fd` unless it is -1, and makes it -1.
void close_fd(int& fd) noexcept;

// What /proc says `link` (of another process) points to; none when it
// cannot be read.
std::optional<std::string> read_link(const std::string& link);
// The name of the process at /proc's `process` (its comm), which a
// process that ended but is not yet reaped still has; none when it cannot
// be read.
std::optional<std::string> read_name(const std::string& process);
// The name the kernel gives a process started by `path`: its last piece,
// cut to the 15 bytes a name holds.
std::string process_name(std::string_view path);

}  // namespace runner
