#include "runner/run/capture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "runner/concat.h"

namespace runner {
namespace {

TEST(Capture, StreamsAndPrintLandInOneBufferInOrder) {
  install_capturing_streams();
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
  install_capturing_streams();
  CaptureScope scope(false);
  EXPECT_EQ(current_capture(), nullptr);
  ::testing::internal::CaptureStdout();
  std::cout << "straight through\n";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "straight through\n");
  EXPECT_EQ(scope.finish(), "");
}

TEST(Capture, AbandonHandsOverTheBufferAndStops) {
  CaptureScope scope(true);
  print("kept");
  EXPECT_EQ(abandon_capture(), "kept");
  EXPECT_EQ(current_capture(), nullptr);
  EXPECT_EQ(scope.finish(), "");
}

// Each thread's buffer holds exactly what that thread wrote, however the
// threads interleave (run under ThreadSanitizer in CI).
TEST(Capture, ThreadsCaptureIndependently) {
  install_capturing_streams();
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
