#include "runner/report/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "runner/test_support.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

// A path of this test's own, where nothing is yet.
std::string fresh_folder(const std::string& leaf) {
  const std::string folder =
      ::testing::TempDir() + "/output_test_" + std::to_string(::getpid()) + "_" + leaf;
  fs::remove_all(folder);
  return folder;
}

// The missing folders above the file are created, from the top, and the
// file is written as usual; folders that exist are used as they are.
TEST(FileSink, CreatesTheMissingFoldersWhenAsked) {
  const std::string top = fresh_folder("create");
  const std::string path = top + "/reports/shard-1/report.xml";
  {
    FileSink file;
    ASSERT_EQ(file.open(path, FileSink::MissingFolders::Create), std::error_code());
    file.write("first");
    EXPECT_EQ(file.error(), std::error_code());
  }
  EXPECT_TRUE(fs::is_directory(top + "/reports/shard-1"));
  EXPECT_EQ(read_file(path), "first");
  {
    FileSink again;
    ASSERT_EQ(again.open(path, FileSink::MissingFolders::Create), std::error_code());
    again.write("second");
  }
  EXPECT_EQ(read_file(path), "second");
  fs::remove_all(top);
}

// Without asking, a missing folder is the open's error; and a folder that
// cannot be made (here: a file stands where it would go) is an error too,
// with nothing created.
TEST(FileSink, MissingFoldersThatAreNotOrCannotBeCreated) {
  const std::string top = fresh_folder("refuse");
  FileSink refused;
  EXPECT_EQ(refused.open(top + "/reports/report.xml"),
            std::error_code(ENOENT, std::system_category()));
  EXPECT_FALSE(fs::is_directory(top));

  ASSERT_TRUE(fs::create_directory(top));
  const std::string file_in_the_way = top + "/reports";
  std::ofstream(file_in_the_way) << "a file";
  FileSink blocked;
  EXPECT_EQ(blocked.open(file_in_the_way + "/deeper/report.xml", FileSink::MissingFolders::Create),
            std::error_code(ENOTDIR, std::system_category()));
  EXPECT_EQ(read_file(file_in_the_way), "a file");
  fs::remove_all(top);
}

}  // namespace
}  // namespace runner
