#include "runner/run/frame_names.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace runner {
namespace {

// Neither exported nor in the dynamic symbol table: only the executable's
// own symbol table names it.
[[gnu::noinline]] void* static_function_address() {
  asm volatile("" ::: "memory");
  return reinterpret_cast<void*>(&static_function_address);
}

TEST(FrameNames, NamesStaticFunctionsOfTheExecutable) {
  // Only the symbol tables, read through libdw (Debian's libdw1, on every
  // new machine), name a static function.
  if (!names_static_functions()) {
    if (std::getenv("CI") != nullptr)
      FAIL() << "libdw.so.1 could not be loaded: .ci/run's machines have it (libdw1)";
    GTEST_SKIP() << "libdw.so.1 could not be loaded (Debian's libdw1): only exported names";
  }
  void* start = static_function_address();
  // A return address inside it is named after it too (looked up one byte
  // back), as every frame but the first.
  void* inside = static_cast<char*>(start) + 1;
  void* const frames[] = {start, inside};
  const std::vector<std::string> names = frame_names(frames);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "runner::(anonymous namespace)::static_function_address()");
  EXPECT_EQ(names[1], names[0]);
}

TEST(FrameNames, NamesFunctionsOfLibraries) {
  void* const frames[] = {reinterpret_cast<void*>(&::getpid)};
  const std::vector<std::string> names = frame_names(frames);
  ASSERT_EQ(names.size(), 1u);
  // The C library names it "getpid" or by an alias of its own.
  EXPECT_NE(names[0].find("getpid"), std::string::npos) << names[0];
}

TEST(FrameNames, SaysWhereNoFunctionIs) {
  void* const frames[] = {reinterpret_cast<void*>(16)};
  EXPECT_EQ(frame_names(frames), std::vector<std::string>{"<unknown>"});
}

TEST(FrameNames, DemanglesNamesAndKeepsOthers) {
  EXPECT_EQ(demangled("_ZN6runner11frame_namesESt4spanIKPvLm18446744073709551615EE"),
            "runner::frame_names(std::span<void* const, 18446744073709551615ul>)");
  EXPECT_EQ(demangled("getpid"), "getpid");
  EXPECT_EQ(demangled("i"), "int");
}

}  // namespace
}  // namespace runner
