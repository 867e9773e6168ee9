// The floor of a run with one thread per case: a thread per grammar case,
// named like a case, each with a 2 MiB stack, writing one report line and
// ending, at most WIDTH at once (default: the number of logical processors,
// as a default run), each joined in start order. `thread_floor [WIDTH]`.
//
// Built a second time as `parse_floor` (QUORL_FLOOR_PARSES): each thread
// also parses its case's argument vector, so the two programs together
// tell the cost of the threads, of the parses, and what a run adds.
#include <pthread.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

#include "generated/case_vectors.h"
#if QUORL_FLOOR_PARSES
#include "grammar/cli.h"
#endif

namespace {

constexpr int kCases = static_cast<int>(bench_inputs::kCaseCount);

void* case_body(void* index) {
  pthread_setname_np(pthread_self(), "parse_live_amen");
  constexpr char kLine[] = "test parse_live_amend_signoff ... ok\n";
  std::size_t length = sizeof kLine - 1;
#if QUORL_FLOOR_PARSES
  const std::vector<std::string_view>& argv =
      bench_inputs::case_vectors()[reinterpret_cast<std::size_t>(index)].argv;
  if (!quorl::Cli::parse_argv(std::span<const std::string_view>(argv)).ok())
    --length;  // the result is used, so the parse stays
#else
  (void)index;
#endif
  (void)!::write(STDOUT_FILENO, kLine, length);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
#if QUORL_FLOOR_PARSES
  bench_inputs::case_vectors();  // made before any thread starts
#endif
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  int width = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(processors);
  if (width < 1)
    width = 1;
  pthread_t threads[kCases];
  int started = 0;
  int joined = 0;
  while (joined < kCases) {
    while (started < kCases && started - joined < width) {
      pthread_attr_t attributes;
      pthread_attr_init(&attributes);
      pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);
      void* index = reinterpret_cast<void*>(static_cast<std::size_t>(started));
      if (pthread_create(&threads[started], &attributes, &case_body, index) != 0)
        return 1;
      pthread_attr_destroy(&attributes);
      ++started;
    }
    pthread_join(threads[joined++], nullptr);
  }
  return 0;
}
