#include "runner/run/worker_output.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace runner::worker {

// The memory both processes map. Atomics of fixed size and no lock, so
// that each process reads what the other wrote.
struct WorkerOutput::Shared {
  // Bumped each time the bytes start over (a flush, a case); a reader's
  // copy is consistent when it reads the same before and after.
  std::atomic<std::uint64_t> generation{0};
  // Bytes written in this generation; those below it are final.
  std::atomic<std::uint64_t> length{0};
  std::atomic<std::uint8_t> end_kind{0};
  std::atomic<std::int32_t> end_signal{0};
  std::atomic<std::uint8_t> end_overflow{0};
  std::atomic<std::int32_t> end_fd{-1};
  char bytes[kCapacity];
};

namespace {

constexpr std::size_t kSize = sizeof(WorkerOutput::Shared);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

void* map_shared(int fd) noexcept {
  void* memory = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

}  // namespace

std::unique_ptr<WorkerOutput> WorkerOutput::make() {
  const int fd = ::memfd_create("quorl-case-output", MFD_CLOEXEC);
  if (fd < 0)
    return nullptr;
  void* memory = ::ftruncate(fd, kSize) == 0 ? map_shared(fd) : nullptr;
  if (memory == nullptr) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<WorkerOutput>(new WorkerOutput(new (memory) Shared, fd));
}

std::unique_ptr<WorkerOutput> WorkerOutput::adopt(int fd) {
  void* memory = map_shared(fd);
  ::close(fd);
  if (memory == nullptr)
    return nullptr;
  return std::unique_ptr<WorkerOutput>(new WorkerOutput(static_cast<Shared*>(memory), -1));
}

WorkerOutput::~WorkerOutput() {
  close_fd();
  ::munmap(shared_, kSize);
}

void WorkerOutput::close_fd() noexcept {
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

void WorkerOutput::begin_case() noexcept {
  // The length first: a reader that sees the new generation sees it too.
  shared_->length.store(0, std::memory_order_release);
  shared_->generation.fetch_add(1, std::memory_order_acq_rel);
  shared_->end_kind.store(static_cast<std::uint8_t>(EndCause::Kind::None));
}

void WorkerOutput::append(std::string_view text, Flush flush) noexcept {
  Shared& shared = *shared_;
  std::uint64_t length = shared.length.load(std::memory_order_relaxed);
  while (!text.empty()) {
    if (length == kCapacity) {
      flush(shared.generation.load(std::memory_order_relaxed),
            std::string_view(shared.bytes, kCapacity));
      shared.length.store(0, std::memory_order_release);
      shared.generation.fetch_add(1, std::memory_order_acq_rel);
      length = 0;
    }
    const std::size_t piece = std::min<std::size_t>(text.size(), kCapacity - length);
    std::memcpy(shared.bytes + length, text.data(), piece);
    length += piece;
    shared.length.store(length, std::memory_order_release);
    text.remove_prefix(piece);
  }
}

void WorkerOutput::note_end(const EndCause& cause) noexcept {
  shared_->end_signal.store(cause.crash.signal);
  shared_->end_overflow.store(cause.crash.stack_overflow ? 1 : 0);
  shared_->end_fd.store(cause.fd);
  shared_->end_kind.store(static_cast<std::uint8_t>(cause.kind));
}

WorkerOutput::Tail WorkerOutput::tail() const {
  const Shared& shared = *shared_;
  Tail tail;
  // A flush that comes meanwhile starts the bytes over: read them again.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    tail.generation = shared.generation.load(std::memory_order_acquire);
    const std::uint64_t length =
        std::min<std::uint64_t>(shared.length.load(std::memory_order_acquire), kCapacity);
    tail.bytes.assign(shared.bytes, length);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (shared.generation.load(std::memory_order_relaxed) == tail.generation)
      break;
  }
  return tail;
}

EndCause WorkerOutput::end_cause() const noexcept {
  EndCause cause;
  const auto kind = shared_->end_kind.load();
  if (kind > static_cast<std::uint8_t>(EndCause::Kind::PipeReplaced))
    return cause;
  cause.kind = static_cast<EndCause::Kind>(kind);
  cause.crash.signal = shared_->end_signal.load();
  cause.crash.stack_overflow = shared_->end_overflow.load() == 1;
  cause.fd = shared_->end_fd.load();
  return cause;
}

}  // namespace runner::worker
