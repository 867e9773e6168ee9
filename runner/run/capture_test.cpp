#include "runner/run/capture.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runner/concat.h"

namespace runner {
namespace {

// While alive, `fd` is a socket that keeps each write apart, so that
// writes() answers what was written in which writes.
class WriteTap {
 public:
  explicit WriteTap(int fd) : fd_(fd), saved_(::dup(fd)) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0)
      ADD_FAILURE() << "socketpair";
    ::dup2(ends[0], fd_);
    ::close(ends[0]);
    reader_ = ends[1];
  }
  ~WriteTap() {
    ::dup2(saved_, fd_);
    ::close(saved_);
    ::close(reader_);
  }
  WriteTap(const WriteTap&) = delete;
  WriteTap& operator=(const WriteTap&) = delete;

  // The writes since the last call, in order.
  std::vector<std::string> writes() {
    std::vector<std::string> found;
    std::string record(1 << 16, '\0');
    for (;;) {
      const ssize_t size = ::recv(reader_, record.data(), record.size(), MSG_DONTWAIT);
      if (size <= 0)
        return found;
      found.emplace_back(record.data(), static_cast<std::size_t>(size));
    }
  }

 private:
  int fd_;
  int saved_;
  int reader_ = -1;
};

using Writes = std::vector<std::string>;

TEST(Capture, StreamsAndPrintLandInOneBufferInOrder) {
  install_routing_streams();
  CaptureScope scope(true);
  std::cout << "out " << 1 << '\n';
  std::cerr << "err\n";
  std::clog << "log\n";
  print("print\n");
  eprint("eprint\n");
  EXPECT_EQ(scope.finish(), "out 1\nerr\nlog\nprint\neprint\n");
  EXPECT_EQ(current_capture(), nullptr);
}

TEST(Capture, DisabledScopeCapturesNothing) {
  install_routing_streams();
  CaptureScope scope(false);
  EXPECT_EQ(current_capture(), nullptr);
  ::testing::internal::CaptureStdout();
  std::cout << "straight through\n";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "straight through\n");
  EXPECT_EQ(scope.finish(), "");
}

// Without capture, a line written in pieces goes out in one write when it
// ends; an unfinished line at a flush and when the scope ends. std::cerr
// does not flush after each piece.
TEST(Capture, UncapturedTextGoesOutAWholeLinePerWrite) {
  install_routing_streams();
  Writes out;
  Writes err;
  {
    WriteTap out_tap(STDOUT_FILENO);
    WriteTap err_tap(STDERR_FILENO);
    CaptureScope scope(false);
    std::cout << "a" << 1 << " b\n"
              << "c" << '\n';
    std::cout << "unfin"
              << "ished";
    std::cerr << "e" << 2 << '\n';
    std::clog << "l";
    eprint("m\n");
    print("p");
    const Writes before_flush = out_tap.writes();
    std::cout << std::flush << "ended" << std::endl;
    print("q");
    eprint("r");
    const Writes before_end = out_tap.writes();
    EXPECT_EQ(scope.finish(), "");
    out = before_flush;
    out.emplace_back("|");
    for (Writes part : {before_end, out_tap.writes()}) {
      out.insert(out.end(), part.begin(), part.end());
      out.emplace_back("|");
    }
    err = err_tap.writes();
  }
  EXPECT_EQ(out, (Writes{"a1 b\n", "c\n", "|", "unfinishedp", "ended\n", "|", "q", "|"}));
  EXPECT_EQ(err, (Writes{"e2\n", "lm\n", "r"}));
}

// A long text goes out in writes that a pipe never splits, each ending at a
// line feed; a line too long for one goes in pieces.
TEST(Capture, LongTextGoesOutInPipeSizedWrites) {
  const std::string line(1000, 'x');
  const std::string four_lines = concat({line, "\n", line, "\n", line, "\n", line, "\n"});
  Writes writes;
  {
    WriteTap tap(STDOUT_FILENO);
    CaptureScope scope(false);
    print(concat({four_lines, four_lines, line, "\n", line, "\n"}));
    print(std::string(2 * PIPE_BUF + 10, 'y'));
    print("\n");
    writes = tap.writes();
  }
  EXPECT_EQ(writes, (Writes{four_lines, four_lines, concat({line, "\n", line, "\n"}),
                            std::string(PIPE_BUF, 'y'), std::string(PIPE_BUF, 'y'),
                            std::string(10, 'y') + "\n"}));
}

// Writes from its destructor, which runs after the thread's held lines are
// gone when it was made first.
struct WritesWhenDestroyed {
  bool armed = false;
  ~WritesWhenDestroyed() {
    if (armed)
      print("late");
  }
};
thread_local WritesWhenDestroyed t_late_writer;

// What a thread wrote before it starts capturing goes out first; what a
// thread leaves unfinished goes out when it ends, and what it writes after
// that goes out at once.
TEST(Capture, UnfinishedLinesGoOutBeforeCaptureAndAtThreadEnd) {
  Writes writes;
  std::string captured;
  {
    WriteTap tap(STDOUT_FILENO);
    std::thread([&captured] {
      t_late_writer.armed = true;
      print("before");
      CaptureScope scope(true);
      print("inside");
      captured = scope.finish();
      print("after");
    }).join();
    writes = tap.writes();
  }
  EXPECT_EQ(writes, (Writes{"before", "after", "late"}));
  EXPECT_EQ(captured, "inside");
}

TEST(Capture, AbandonHandsOverTheBufferAndStops) {
  CaptureScope scope(true);
  print("kept");
  EXPECT_EQ(abandon_capture(), "kept");
  EXPECT_EQ(current_capture(), nullptr);
  EXPECT_EQ(scope.finish(), "");
}

// Whether `text` is the start of "line 0\nline 1\nline 2\n...".
bool starts_numbered_lines(std::string_view text) {
  for (int i = 0; !text.empty(); ++i) {
    const std::string line = concat({"line ", std::to_string(i), "\n"});
    if (text.size() < line.size())
      return std::string_view(line).substr(0, text.size()) == text;
    if (text.substr(0, line.size()) != line)
      return false;
    text.remove_prefix(line.size());
  }
  return true;
}

// A buffer of the caller's own: another thread may copy it while the
// capturing thread writes, each copy what was written so far, until the
// capturing thread hands it over; copies answer nothing after that (run
// under ThreadSanitizer in CI).
TEST(Capture, ABufferCanBeCopiedWhileItsThreadWrites) {
  install_routing_streams();
  CaptureBuffer buffer;
  std::atomic<bool> copied{false};
  std::string captured;
  std::thread writer([&] {
    CaptureScope scope(true, &buffer);
    EXPECT_EQ(current_capture(), &buffer);
    // Goes on writing until a copy holds something, and some more.
    for (int i = 0; i < 2000 || !copied.load(); ++i)
      std::cout << "line " << i << '\n';
    captured = scope.finish();
  });
  for (std::optional<std::string> copy = buffer.copy(); copy; copy = buffer.copy()) {
    if (!starts_numbered_lines(*copy)) {
      ADD_FAILURE() << "not what was written: " << *copy;
      copied.store(true);  // lets the writer end
      break;
    }
    if (!copy->empty())
      copied.store(true);
  }
  writer.join();
  EXPECT_TRUE(copied.load());
  EXPECT_FALSE(buffer.copy());
  EXPECT_TRUE(starts_numbered_lines(captured));
  EXPECT_GE(captured.size(), 2000u * 7);
}

// Each thread's buffer holds exactly what that thread wrote, however the
// threads interleave (run under ThreadSanitizer in CI).
TEST(Capture, ThreadsCaptureIndependently) {
  install_routing_streams();
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &results] {
      CaptureScope scope(true);
      for (int i = 0; i < kLines; ++i) {
        std::cout << "t" << t << " line " << i << '\n';
        if (i % 3 == 0)
          std::cerr << "t" << t << " err\n";
      }
      results[static_cast<std::size_t>(t)] = scope.finish();
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t) {
    std::string expected;
    for (int i = 0; i < kLines; ++i) {
      expected += concat({"t", std::to_string(t), " line ", std::to_string(i), "\n"});
      if (i % 3 == 0)
        expected += concat({"t", std::to_string(t), " err\n"});
    }
    EXPECT_EQ(results[static_cast<std::size_t>(t)], expected);
  }
}

}  // namespace
}  // namespace runner
