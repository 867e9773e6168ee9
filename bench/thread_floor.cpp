// The floor of a run with one thread per case: a thread per grammar case,
// named like a case, each with a 2 MiB stack, writing one report line and
// ending, at most WIDTH at once (default: the number of logical processors,
// as a default run), each joined in start order. `thread_floor [WIDTH]`.
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>

#include "generated/case_vectors.h"

namespace {

constexpr int kCases = static_cast<int>(bench_inputs::kCaseCount);

void* case_body(void*) {
  pthread_setname_np(pthread_self(), "parse_live_amen");
  constexpr char kLine[] = "test parse_live_amend_signoff ... ok\n";
  (void)!::write(STDOUT_FILENO, kLine, sizeof kLine - 1);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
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
      if (pthread_create(&threads[started], &attributes, &case_body, nullptr) != 0)
        return 1;
      pthread_attr_destroy(&attributes);
      ++started;
    }
    pthread_join(threads[joined++], nullptr);
  }
  return 0;
}
