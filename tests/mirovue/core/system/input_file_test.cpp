// The program's own files read at start (language file, settings): what is
// read and what is refused, over every kind of file a name can stand for.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mirovue/core/system/input_file.h"
#include "mirovue/core/text/language.h"
#include "mirovue/core/text/read_ini_file.h"

namespace {

namespace fs = std::filesystem;

// A folder of one of each kind of file; removed with the object.
class FileKinds {
 public:
  FileKinds() : m_folder(fs::temp_directory_path() / ("mirovue_inputs_" + std::to_string(getpid()))) {
    fs::create_directories(m_folder / "folder");
    std::ofstream(m_folder / "small") << "[S]\nk=v\n";
    std::ofstream(m_folder / "bound") << std::string(kBound, 'x');
    std::ofstream(m_folder / "over") << std::string(kBound + 1, 'x');
    std::ofstream(m_folder / "empty");
    mkfifo((m_folder / "fifo").c_str(), 0644);
    m_socket = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (m_folder / "socket").string();
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    bind(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    fs::create_symlink(m_folder / "small", m_folder / "link_to_small");
    fs::create_symlink(m_folder / "fifo", m_folder / "link_to_fifo");
    fs::create_symlink("/dev/zero", m_folder / "link_to_zero");
    fs::create_symlink(m_folder / "nothing", m_folder / "dangling");
  }
  ~FileKinds() {
    close(m_socket);
    fs::remove_all(m_folder);
  }
  std::string operator[](const std::string &name) const {
    return name.starts_with("/") ? name : (m_folder / name).string();
  }

  static constexpr size_t kBound = 4096;

 private:
  fs::path m_folder;
  int m_socket = -1;
};

struct KindCase {
  const char *name;
  InputFileState state;
  const char *problem;
};
// Each kind, read with a bound of FileKinds::kBound bytes.
const KindCase kKinds[] = {
    {"small", InputFileState::Read, ""},
    {"bound", InputFileState::Read, ""},
    {"empty", InputFileState::Read, ""},
    {"link_to_small", InputFileState::Read, ""},
    {"over", InputFileState::TooLarge, "is larger than 4 KiB"},
    {"missing", InputFileState::Missing, ""},
    {"dangling", InputFileState::Missing, ""},
    {"small/below", InputFileState::Missing, ""},
    {"folder", InputFileState::NotRegular, "is not a regular file"},
    {"fifo", InputFileState::NotRegular, "is not a regular file"},
    {"link_to_fifo", InputFileState::NotRegular, "is not a regular file"},
    {"socket", InputFileState::NotRegular, "is not a regular file"},
    {"link_to_zero", InputFileState::NotRegular, "is not a regular file"},
    {"/dev/null", InputFileState::NotRegular, "is not a regular file"},
    {"/dev/urandom", InputFileState::NotRegular, "is not a regular file"},
};

// A FIFO without a writer would keep a plain read waiting for ever, and a
// device would give bytes without end: both are refused without a wait.
TEST(InputFile, OnlyARegularFileWithinItsBoundIsRead) {
  FileKinds files;
  for (const KindCase &c : kKinds) {
    SCOPED_TRACE(c.name);
    const InputFile file = ReadInputFile(files[c.name], FileKinds::kBound);
    EXPECT_EQ(c.state, file.state);
    EXPECT_EQ(c.problem, file.problem);
    const std::string expected = c.state != InputFileState::Read   ? ""
                                 : std::string(c.name) == "bound"  ? std::string(FileKinds::kBound, 'x')
                                 : std::string(c.name) == "empty"  ? ""
                                                                   : "[S]\nk=v\n";
    EXPECT_EQ(expected, file.bytes);
    EXPECT_EQ(c.state == InputFileState::Read || c.state == InputFileState::TooLarge, IsRegularFile(files[c.name]));
  }
}

TEST(InputFile, AFileThatCannotBeOpenedSaysWhy) {
  FileKinds files;
  // Refused to the owner (root reads it all the same).
  chmod(files["small"].c_str(), 0);
  const InputFile file = ReadInputFile(files["small"], FileKinds::kBound);
  if (geteuid() == 0) {
    EXPECT_EQ(InputFileState::Read, file.state);
  } else {
    EXPECT_EQ(InputFileState::Unreadable, file.state);
    EXPECT_EQ("cannot be read (Permission denied)", file.problem);
  }
}

// The language file: what cannot be read leaves the texts empty and says
// why; nothing is thrown, nothing waits.
TEST(LanguageFile, ThatIsNoRegularFileOrTooLargeIsNotRead) {
  FileKinds files;
  const std::string big = files["big.ini"];
  {
    std::ofstream out(big);
    out << "[S]\nk=v\n" << std::string(kMaxLanguageFileBytes, ';');
  }
  struct Case {
    std::string path;
    std::string problem;
  } cases[] = {
      {files["folder"], "is not a regular file"},
      {files["fifo"], "is not a regular file"},
      {files["link_to_zero"], "is not a regular file"},
      {big, "is larger than 4 MiB"},
      {files["missing"], ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    CReadIniFile texts;
    EXPECT_EQ(c.problem, LoadLanguageFile(texts, {c.path, 0x0409, {}}));
    EXPECT_TRUE(texts.Empty());
    CReadIniFile again;
    EXPECT_EQ(0, again.Load(c.path.c_str()));
    EXPECT_TRUE(again.Empty());
  }
  CReadIniFile texts;
  EXPECT_EQ("", LoadLanguageFile(texts, {files["small"], 0x0409, {}}));
  EXPECT_EQ(std::u16string(u"v"), texts.GetString(u"S", u"k", u""));
}

}  // namespace
