// The program's settings in its configuration file: what is read from it,
// with the defaults of missing values, and what is written to it.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/fileconf.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "mirovue/frame/settings.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, which is also the home folder for its length.
class Settings : public testing::Test {
 protected:
  void SetUp() override {
    if (const char *home = getenv("HOME")) m_home = home;
    m_folder = fs::temp_directory_path() / ("mirovue_settings_" + std::to_string(getpid()));
    fs::create_directories(m_folder);
    setenv("HOME", m_folder.c_str(), 1);
  }
  void TearDown() override {
    if (m_home)
      setenv("HOME", m_home->c_str(), 1);
    else
      unsetenv("HOME");
    fs::remove_all(m_folder);
  }
  const fs::path &TestFolder() const { return m_folder; }

 private:
  fs::path m_folder;
  std::optional<std::string> m_home;
};

TEST_F(Settings, VolumeIsReadAsUnsignedPercentAndMissingValuesTakeTheirDefaults) {
  struct Case {
    const char *stored;  // null: absent
    int volume;
  } cases[] = {{nullptr, 100}, {"0", 0}, {"55", 55}, {"99", 99}, {"100", 100}, {"250", 100},
               {"-1", 100},    {"-100", 100}, {"4294967296", 100}, {"loud", 100}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "absent");
    fs::path file = TestFolder() / "settings_case.ini";
    fs::remove(file);
    if (c.stored) std::ofstream(file) << "[Workspace/Settings]\nVolume=" << c.stored << "\n";
    wxFileConfig config("Mirovue", wxEmptyString, file.string(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    MirovueSettings settings = LoadSettings(config);
    EXPECT_EQ(c.volume, settings.volume);
    EXPECT_EQ(DefaultRecordFolder(), settings.recordFolder);
    EXPECT_EQ("", settings.deviceAddress);
  }
  EXPECT_EQ(TestFolder().string() + "/PlayerRecord", DefaultRecordFolder());
}

TEST_F(Settings, AreWrittenAndReadBackAsTheyAre) {
  fs::path file = TestFolder() / "settings_round_trip.ini";
  {
    wxFileConfig config("Mirovue", wxEmptyString, file.string(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
    config.SetExpandEnvVars(false);
    SaveSettings(config, {7, "/media/$HOME/shots", "10.0.0.5"});
  }
  wxFileConfig config("Mirovue", wxEmptyString, file.string(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
  config.SetExpandEnvVars(false);
  MirovueSettings settings = LoadSettings(config);
  EXPECT_EQ(7, settings.volume);
  EXPECT_EQ("/media/$HOME/shots", settings.recordFolder);
  EXPECT_EQ("10.0.0.5", settings.deviceAddress);
}

}  // namespace
