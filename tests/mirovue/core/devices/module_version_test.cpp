// The about box's versions: the program's, the library's and the one a
// device library exports.
#include "mirovue/core/devices/module_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

TEST(AboutBox, ListsTheModulesFoundAndTheNotice) {
  EXPECT_EQ(u"mirovue v3.4.0.0\nlibkorvex.so v3.1.0.0\n(c) notice",
            AboutText({{"mirovue", {3, 4, 0, 0}}, {"libkorvex.so", {3, 1, 0, 0}}}, u"(c) notice"));
  EXPECT_EQ(u"", AboutText({}, u""));
  EXPECT_EQ(3, LibraryVersion()[0]);
}

TEST(AboutBox, ReadsADeviceLibrarysVersionOnlyFromTheGivenFile) {
  EXPECT_EQ(std::nullopt, ReadModuleVersion(""));
  EXPECT_EQ(std::nullopt, ReadModuleVersion(MIROVUE_TEST_MODULE_NAME));  // by bare name: never searched for
  EXPECT_EQ(std::nullopt, ReadModuleVersion("/nonexistent/" MIROVUE_TEST_MODULE_NAME));
  EXPECT_EQ((FileVersion{2, 7, 1, 9}), ReadModuleVersion(MIROVUE_TEST_MODULE));
  EXPECT_EQ(std::nullopt, ReadModuleVersion(MIROVUE_UNVERSIONED_MODULE));
  // Neither a FIFO without a writer nor a device is waited on.
  const std::string fifo = std::filesystem::temp_directory_path() / ("about_fifo_" + std::to_string(getpid()));
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
  EXPECT_EQ(std::nullopt, ReadModuleVersion(fifo));
  EXPECT_EQ(std::nullopt, ReadModuleVersion("/dev/zero"));
  std::filesystem::remove(fifo);
}

}  // namespace
