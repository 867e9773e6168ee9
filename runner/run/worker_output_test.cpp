#include "runner/run/worker_output.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace runner::worker {
namespace {

// What flushes sent, in order: the generation, then the bytes.
std::vector<std::pair<std::uint64_t, std::string>> g_flushed;

void record_flush(std::uint64_t generation, std::string_view bytes) noexcept {
  g_flushed.emplace_back(generation, std::string(bytes));
}

TEST(WorkerOutput, WhatFitsStaysUntilItIsFull) {
  g_flushed.clear();
  const std::unique_ptr<WorkerOutput> output = WorkerOutput::make();
  ASSERT_TRUE(output);
  output->begin_case();
  output->append("a line\n", &record_flush);
  output->append(std::string_view("\0\xff", 2), &record_flush);
  EXPECT_TRUE(g_flushed.empty());
  const WorkerOutput::Tail tail = output->tail();
  EXPECT_EQ(tail.bytes, std::string("a line\n\0\xff", 9));
  // A new case starts over, in a generation of its own.
  output->begin_case();
  EXPECT_EQ(output->tail().bytes, "");
  EXPECT_NE(output->tail().generation, tail.generation);
}

// Full, the bytes go in one piece, and the rest starts a new generation:
// what was flushed and the tail together are all that was written.
TEST(WorkerOutput, AFullMemoryIsFlushedWhole) {
  g_flushed.clear();
  const std::unique_ptr<WorkerOutput> output = WorkerOutput::make();
  ASSERT_TRUE(output);
  output->begin_case();
  std::string written;
  for (int i = 0; written.size() < 2 * WorkerOutput::kCapacity + 100; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    output->append(line, &record_flush);
    written += line;
  }
  ASSERT_EQ(g_flushed.size(), 2u);
  std::string seen;
  for (const auto& [generation, bytes] : g_flushed) {
    EXPECT_EQ(bytes.size(), WorkerOutput::kCapacity);
    seen += bytes;
  }
  EXPECT_EQ(g_flushed[1].first, g_flushed[0].first + 1);
  const WorkerOutput::Tail tail = output->tail();
  EXPECT_EQ(tail.generation, g_flushed[1].first + 1);
  EXPECT_EQ(seen + tail.bytes, written);
}

// The other process sees what the worker wrote and why it ended, even once
// the worker is gone.
TEST(WorkerOutput, SharedWithTheProcessThatAdoptsIt) {
  const std::unique_ptr<WorkerOutput> output = WorkerOutput::make();
  ASSERT_TRUE(output);
  const pid_t child = ::fork();
  if (child == 0) {
    const std::unique_ptr<WorkerOutput> adopted = WorkerOutput::adopt(::dup(output->fd()));
    if (!adopted)
      ::_exit(2);
    adopted->begin_case();
    adopted->append("written before the end\n", &record_flush);
    adopted->note_end({EndCause::Kind::Crashed, {SIGSEGV, true}, -1});
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(output->tail().bytes, "written before the end\n");
  EXPECT_EQ(output->end_cause(), (EndCause{EndCause::Kind::Crashed, {SIGSEGV, true}, -1}));
  output->close_fd();
  EXPECT_EQ(output->fd(), -1);
}

}  // namespace
}  // namespace runner::worker
