/*
 * Tests the kernel layer's file calls against real files. Each test gets its own temporary folder,
 * which TearDown removes, and Path turns a name in it into the UTF-16 path the W calls take. The
 * tests cover writing, seeking, short reads and truncation, and how each creation disposition
 * succeeds or fails and which error it leaves. They also cover a full device, narrow paths in the
 * system code page, and telling whether two paths reach the same file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/text.h"

namespace {

class KernelFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps two test processes running at once from sharing a folder.
    dir_ = std::filesystem::temp_directory_path() / ("kernel_files_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Joins the name onto dir_ as UTF-8, then converts the whole path to UTF-16.
  std::u16string Path(const std::string &name) { return platform::Utf8ToUtf16((dir_ / name).string()); }
  std::filesystem::path dir_;
};

TEST_F(KernelFiles, WriteSeekReadAndTruncate) {
  auto path = Path("录像 data.v30");  // a non-ASCII name travels as UTF-16
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
  EXPECT_EQ(done, 10u);
  LARGE_INTEGER size, position, distance;
  ASSERT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(size.QuadPart, 10);
  distance.QuadPart = -4;
  // Four bytes back from the end of a 10-byte file is offset 6, so the read below gets "6789".
  ASSERT_TRUE(SetFilePointerEx(file, distance, &position, FILE_END));
  EXPECT_EQ(position.QuadPart, 6);
  char buffer[16] = {};
  // Asking for 16 bytes into a zeroed buffer and getting 4 leaves a zero after them, so
  // std::string stops there.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, 4u);  // a short read at the end is success
  EXPECT_EQ(std::string(buffer), "6789");
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  // At end of file ReadFile still succeeds, reporting 0 bytes.
  EXPECT_EQ(done, 0u);
  distance.QuadPart = 3;
  SetFilePointerEx(file, distance, nullptr, FILE_BEGIN);
  // Truncates at the current pointer, 3, so the size drops from 10 to 3.
  ASSERT_TRUE(SetEndOfFile(file));
  GetFileSizeEx(file, &size);
  EXPECT_EQ(size.QuadPart, 3);
  distance.QuadPart = -10;
  // Moving to before the start fails and sets ERROR_NEGATIVE_SEEK.
  EXPECT_FALSE(SetFilePointerEx(file, distance, nullptr, FILE_BEGIN));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  CloseHandle(file);
}

TEST_F(KernelFiles, DispositionsAndTheirErrors) {
  auto path = Path("a.bin");
  HANDLE missing = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(missing, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  CloseHandle(created);
  // Once the file exists, CREATE_NEW fails with ERROR_FILE_EXISTS. CREATE_ALWAYS then succeeds
  // over it but still sets ERROR_ALREADY_EXISTS.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  HANDLE again = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(again);

  auto folder = platform::Utf8ToUtf16(dir_.string());
  // Opening the folder itself as a file fails with ERROR_ACCESS_DENIED.
  EXPECT_EQ(CreateFileW(folder.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  auto noFolder = Path("no/such/file");
  // Creation does not make missing parent folders.
  EXPECT_EQ(CreateFileW(noFolder.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(u"", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(KernelFiles, FullDiskReportsHandleDiskFull) {
  HANDLE full = CreateFileW(u"/dev/full", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(full, INVALID_HANDLE_VALUE);
  // The device accepts both CREATE_ALWAYS and truncation.
  EXPECT_TRUE(SetEndOfFile(full));
  // Starting the count at 99 shows that the failed write resets it to 0.
  DWORD written = 99;
  EXPECT_FALSE(WriteFile(full, "x", 1, &written, nullptr));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_DISK_FULL);
  CloseHandle(full);
}

TEST_F(KernelFiles, SystemCodePagePathsAreConverted) {
  platform::SetSystemCodePage(936);
  const char gbkName[] = "\xC2\xBC\xCF\xF1.bin";  // "录像.bin" in GBK
  std::string utf8Path = (dir_ / "录像.bin").string();
  std::string gbkPath = dir_.string() + "/" + gbkName;
  HANDLE file = CreateFileA(gbkPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // The code page is reset right after the one call and before any assertion, so a failure cannot
  // leave 936 in force for later tests.
  platform::SetSystemCodePage(0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // The name on disk is the UTF-8 form of the converted path.
  EXPECT_TRUE(std::filesystem::exists(utf8Path));
}

}  // namespace

namespace {

TEST_F(KernelFiles, SameFileIsFoundThroughLinksAndRelativePathsNotByName) {
  std::ofstream(dir_ / "a.v30") << "a";
  std::ofstream(dir_ / "A.V30") << "b";  // differs from a.v30 only in case: another file here
  std::filesystem::create_symlink(dir_ / "a.v30", dir_ / "link.v30");
  std::filesystem::create_directories(dir_ / "sub");
  const std::u16string a = Path("a.v30");
  const std::filesystem::path cwdBefore = std::filesystem::current_path();
  // Relative paths below now resolve from sub, so "../a.v30" reaches dir_/a.v30.
  std::filesystem::current_path(dir_ / "sub");
  const struct {
    std::u16string other;
    bool same;
  } cases[] = {
      {Path("a.v30"), true},
      {Path("link.v30"), true},
      {u"../a.v30", true},
      {Path("sub/../a.v30"), true},
      {Path("A.V30"), false},
      {Path("missing.v30"), false},
  };
  // Matching goes by the file reached, so a symlink and relative forms match while a
  // case-different name and a missing file do not.
  for (const auto &c : cases) EXPECT_EQ(platform::IsSameFile(a.c_str(), c.other.c_str()), c.same);
  EXPECT_FALSE(platform::IsSameFile(a.c_str(), nullptr));
  // The working folder is restored before TearDown removes dir_ around it.
  std::filesystem::current_path(cwdBefore);
}

}  // namespace
