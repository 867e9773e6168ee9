// Runs a program once and reports what it cost: `spawn_probe PROGRAM ARGS...`
// forks, runs PROGRAM with its output sent to /dev/null, waits for it and
// prints "WALL_NS MAXRSS_KIB STATUS CPU_NS" on one line, CPU_NS the child's
// user and system time together (which a loaded machine stretches less
// than the wall time).
//
// Why a small launcher rather than the measuring script itself: the peak
// resident size the kernel reports for a child includes the memory of the
// process it was forked from (it is carried across exec), so a child forked
// from a Python interpreter would report the interpreter's size. This
// launcher keeps almost nothing in its own memory before it forks.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const std::int64_t start = now_ns();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    return 2;
  }
  const std::int64_t wall = now_ns() - start;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const long long cpu =
      (static_cast<long long>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000 +
      (static_cast<long long>(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000;
  std::printf("%lld %ld %d %lld\n", static_cast<long long>(wall), usage.ru_maxrss, code, cpu);
  return 0;
}
