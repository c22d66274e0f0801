// The program's persistent settings: three values in the "Settings" group of
// its configuration file under the user's configuration folder, and the
// device search's optional target, which the program only reads.
#pragma once

#include <wx/confbase.h>
#include <wx/fileconf.h>
#include <wx/string.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

struct DeviceSearchOptions;

struct MirovueSettings {
  int volume;              // percent, 0..100
  wxString recordFolder;   // where snapshots go
  wxString deviceAddress;  // prefills the login dialog
};

// A stored volume taken as unsigned: 0..99 stay, everything else (and a
// missing value) is 100.
int VolumeFromStored(std::optional<long> stored);
// "<config folder>/Mirovue/Mirovue.ini", the config folder being
// $XDG_CONFIG_HOME or ~/.config.
wxString SettingsFilePath();
// The snapshot folder when none is stored: "PlayerRecord" in the home folder.
wxString DefaultRecordFolder();

// The largest settings file read: a hundred times what the program writes.
constexpr size_t kMaxSettingsFileBytes = size_t(1) << 20;

// The settings file, read once when the program starts and only when it is
// a regular file of at most kMaxSettingsFileBytes (see ReadInputFile).
// Flush writes it whole, as a new file put in its place (its folder made
// when missing), and only when it was read or was not there: a file that could not be read is never
// written over. It is not written on destruction.
class CSettingsConfig : public wxFileConfig {
 public:
  static std::unique_ptr<CSettingsConfig> Open(const wxString &path);
  bool Flush(bool currentOnly = false) override;
  // Why the file was not read ("is not a regular file"); empty when it was
  // read or was not there.
  const std::string &GetProblem() const { return m_problem; }
  // Why the last Flush could not write the file ("Read-only file system");
  // empty when it was written.
  const std::string &GetWriteProblem() const { return m_writeProblem; }

 private:
  // source: the file the toolkit parses, none when empty.
  CSettingsConfig(const wxString &source, const wxString &path, std::string problem);
  // Writes the file, its folder made first; why it could not, or empty.
  std::string WriteFile();
  wxString m_path;
  std::string m_problem;
  std::string m_writeProblem;
  bool m_toldWriteFailure = false;
};

MirovueSettings LoadSettings(wxConfigBase &config);
void SaveSettings(wxConfigBase &config, const MirovueSettings &settings);

// The device search's options: the whole local network unless the settings
// name a "Search Address" (and "Search Port") to ask instead.
DeviceSearchOptions LoadSearchOptions(wxConfigBase &config);
