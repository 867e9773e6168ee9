/*
 * Builds the argument list that runs the current executable again, starts a child from such a list
 * with posix_spawn, and reads names out of /proc. The command comes first and is passed to
 * spawn_worker(), which makes two pipes, hands one end of each to the child and returns the other
 * two with the pid. Failed system calls come back as values: an error number in Spawned, an empty
 * optional or -1.
 */
#include "runner/run/worker_start.h"

#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "runner/run/worker.h"

namespace runner {

namespace {

// `fd`, moved off the descriptors a worker's start puts its own on (it
// must not be overwritten before it is moved there); close-on-exec. -1
// when it cannot be moved, or stays.
int moved_off(int fd, const worker::Descriptors& fds) noexcept {
  if (fd < fds.command || fd > fds.output)
    return fd;
  // `fd` is still open here, so the copy surely gets another number; starting at 3 keeps it off
  // the standard streams.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved >= fds.command && moved <= fds.output ? -1 : moved;
}

// The first loaded address and the interpreter (PT_INTERP) of the main
// program, the first object dl_iterate_phdr reports.
struct MainProgram {
  std::uintptr_t loaded = 0;
  const char* interpreter = nullptr;
};

int note_main_program(dl_phdr_info* info, std::size_t, void* into) {
  auto& main = *static_cast<MainProgram*>(into);
  // Segment addresses are relative to the load bias `dlpi_addr`, so both sums below give addresses
  // in this process.
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type == PT_INTERP)
      main.interpreter = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
    // Loadable segments are listed in ascending address order: the first one is the lowest, and
    // the zero check keeps it.
    if (segment.p_type == PT_LOAD && main.loaded == 0)
      main.loaded = info->dlpi_addr + segment.p_vaddr;
  }
  // Nonzero ends the iteration, so the libraries after the main program are not visited.
  return 1;
}

// Compares device and inode, since stat follows links and two paths may name one file; false when
// either cannot be read.
bool same_file(const char* a, const char* b) noexcept {
  struct stat first {};
  struct stat second {};
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The file mapped at `address`, as /proc/self/maps names it.
std::optional<std::string> file_mapped_at(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long start = 0;
    unsigned long end = 0;
    // The end is exclusive: in "1000-2000", 0x1fff matches and 0x2000 belongs to a later line.
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2 || address < start ||
        address >= end) {
      continue;
    }
    // The fields before the path hold no slash, so the first one starts it; anonymous memory has
    // none.
    const std::size_t path = line.find('/');
    if (path == std::string::npos)
      return std::nullopt;
    return line.substr(path);
  }
  return std::nullopt;
}

}  // namespace

void close_fd(int& fd) noexcept {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

WorkerCommand worker_command(const std::string& program) {
  WorkerCommand command;
  const std::string argument(worker::kWorkerArgument);
  command.args = {program, argument};
  MainProgram main;
  ::dl_iterate_phdr(&note_main_program, &main);
  // Started directly, /proc/self/exe is the program and not its interpreter, and a static program
  // has no interpreter: both keep the two-argument form.
  if (main.interpreter == nullptr || !same_file("/proc/self/exe", main.interpreter))
    return command;
  if (const std::optional<std::string> executable = file_mapped_at(main.loaded))
    command.args = {main.interpreter, "--argv0", program, *executable, argument};
  return command;
}

std::optional<std::string> read_link(const std::string& link) {
  char target[PATH_MAX];
  // readlink adds no terminating null, so the string is built from the length.
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  if (length < 0)
    return std::nullopt;
  return std::string(target, static_cast<std::size_t>(length));
}

std::optional<std::string> read_name(const std::string& process) {
  std::ifstream comm(process + "/comm");
  std::string name;
  if (!std::getline(comm, name))
    return std::nullopt;
  return name;
}

// Without a slash, rfind's npos plus 1 wraps to 0 and the whole path is kept.
std::string process_name(std::string_view path) {
  constexpr std::size_t kLongest = 15;
  return std::string(path.substr(path.rfind('/') + 1).substr(0, kLongest));
}

Spawned spawn_worker(const WorkerCommand& command, const worker::Descriptors& fds, int note_fd,
                     int output_fd) {
  Spawned spawned;
  int command_pipe[2];
  int report_pipe[2];
  if (::pipe2(command_pipe, O_CLOEXEC) != 0) {
    spawned.error = errno;
    return spawned;
  }
  if (::pipe2(report_pipe, O_CLOEXEC) != 0) {
    spawned.error = errno;
    ::close(command_pipe[0]);
    ::close(command_pipe[1]);
    return spawned;
  }
  int child_command = moved_off(command_pipe[0], fds);
  int child_report = moved_off(report_pipe[1], fds);
  spawned.command_fd = moved_off(command_pipe[1], fds);
  spawned.report_fd = moved_off(report_pipe[0], fds);
  if (child_command < 0 || child_report < 0 || spawned.command_fd < 0 || spawned.report_fd < 0) {
    // One error stands for a failure of any of the four moves.
    spawned.error = EMFILE;
    for (int* fd : {&child_command, &child_report, &spawned.command_fd, &spawned.report_fd})
      close_fd(*fd);
    return spawned;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these actions in the order added. `note_fd` and `output_fd` are not moved
  // off first, so the caller must keep them off the numbers filled before their turn.
  posix_spawn_file_actions_adddup2(&actions, child_command, fds.command);
  posix_spawn_file_actions_adddup2(&actions, child_report, fds.report);
  if (note_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, note_fd, fds.note_page);
  posix_spawn_file_actions_adddup2(&actions, output_fd, fds.output);
  // Last, because it closes the descriptors above the range that the copies were made from.
  posix_spawn_file_actions_addclosefrom_np(&actions, fds.output + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t nothing;
  sigemptyset(&nothing);
  posix_spawnattr_setsigmask(&attributes, &nothing);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  // These pointers borrow from `command.args`, which must outlive the spawn.
  for (const std::string& arg : command.args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // posix_spawn returns its error number rather than setting errno.
  const int error = ::posix_spawn(&spawned.pid, command.path.c_str(), &actions, &attributes,
                                  argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held the child's report end, reading `report_fd` would never reach end of
  // file.
  close_fd(child_command);
  close_fd(child_report);
  if (error != 0) {
    spawned.pid = 0;
    spawned.error = error;
    close_fd(spawned.command_fd);
    close_fd(spawned.report_fd);
  }
  return spawned;
}

// Through syscall: glibc 2.36's declaration lacks C linkage for C++.
int open_pidfd(pid_t pid) noexcept {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

}  // namespace runner
