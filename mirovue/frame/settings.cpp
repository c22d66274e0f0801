#include "mirovue/frame/settings.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "mirovue/core/devices/device_search.h"
#include "mirovue/core/system/input_file.h"

namespace {
const wxString kGroup = "/Workspace/Settings/";
}

int VolumeFromStored(std::optional<long> stored) {
  if (!stored) return 100;
  unsigned long asUnsigned = static_cast<unsigned long>(*stored);
  return asUnsigned < 100 ? static_cast<int>(asUnsigned) : 100;
}

wxString SettingsFilePath() {
  wxString base;
  if (!wxGetEnv("XDG_CONFIG_HOME", &base) || base.empty() || !wxIsAbsolutePath(base))
    base = wxGetHomeDir() + "/.config";
  return base + "/Mirovue/Mirovue.ini";
}

wxString DefaultRecordFolder() { return wxGetHomeDir() + "/PlayerRecord"; }

std::unique_ptr<CSettingsConfig> CSettingsConfig::Open(const wxString &path) {
  // Lines the toolkit cannot parse are kept as they are and written back;
  // they are no reason for a message box at start.
  wxLogNull quiet;
  InputFile file = ReadInputFile(path.ToStdString(wxConvFile), kMaxSettingsFileBytes);
  if (file.state != InputFileState::Read)
    return std::unique_ptr<CSettingsConfig>(new CSettingsConfig(wxString(), path, file.problem));
  // The toolkit parses only a file it opens itself. It gets the bytes that
  // were read and checked, in a file in memory, so nothing that has taken
  // the file's name since can make it wait or read without end.
  const int copy = memfd_create("Mirovue.ini", MFD_CLOEXEC);
  int error = copy < 0 ? errno : 0;
  for (size_t done = 0; error == 0 && done < file.bytes.size();) {
    const ssize_t put = write(copy, file.bytes.data() + done, file.bytes.size() - done);
    if (put > 0) done += size_t(put);
    if (put == 0) error = EIO;
    if (put < 0 && errno != EINTR) error = errno;
  }
  std::unique_ptr<CSettingsConfig> config(
      error == 0 ? new CSettingsConfig(wxString::Format("/proc/self/fd/%d", copy), path, {})
                 : new CSettingsConfig(wxString(), path, std::string("cannot be read (") + std::strerror(error) + ")"));
  if (copy >= 0) close(copy);
  return config;
}

CSettingsConfig::CSettingsConfig(const wxString &source, const wxString &path, std::string problem)
    : wxFileConfig("Mirovue", wxEmptyString, source, wxEmptyString, source.empty() ? 0 : wxCONFIG_USE_LOCAL_FILE),
      m_path(path),
      m_problem(std::move(problem)) {
  DisableAutoSave();
  SetExpandEnvVars(false);  // paths are stored as they are, '$' included
}

bool CSettingsConfig::Flush(bool) {
  if (!m_problem.empty()) return false;
  m_writeProblem = WriteFile();
  if (m_writeProblem.empty()) return true;
  // A failure is told on the error output, once, and not in a box as the
  // program ends.
  if (!std::exchange(m_toldWriteFailure, true))
    std::fprintf(stderr, "mirovue: %s: the settings could not be written (%s)\n",
                 static_cast<const char *>(m_path.utf8_str()), m_writeProblem.c_str());
  return false;
}

std::string CSettingsConfig::WriteFile() {
  wxLogNull quiet;
  std::error_code made;
  std::filesystem::create_directories(std::filesystem::path(m_path.ToStdString(wxConvFile)).parent_path(), made);
  if (made) return made.message();
  errno = 0;
  {
    wxTempFileOutputStream out(m_path);
    if (out.IsOk() && Save(out) && out.Commit()) return {};
  }
  return errno != 0 ? std::strerror(errno) : "the file system refused it";
}

MirovueSettings LoadSettings(wxConfigBase &config) {
  long stored = 0;
  MirovueSettings settings;
  settings.volume = VolumeFromStored(config.Read(kGroup + "Volume", &stored) ? std::optional<long>(stored) : std::nullopt);
  settings.recordFolder = config.Read(kGroup + "Record Folder", DefaultRecordFolder());
  settings.deviceAddress = config.Read(kGroup + "Device Address", wxString());
  return settings;
}

void SaveSettings(wxConfigBase &config, const MirovueSettings &settings) {
  config.Write(kGroup + "Volume", static_cast<long>(settings.volume));
  config.Write(kGroup + "Record Folder", settings.recordFolder);
  config.Write(kGroup + "Device Address", settings.deviceAddress);
  config.Flush();
}

DeviceSearchOptions LoadSearchOptions(wxConfigBase &config) {
  DeviceSearchOptions options;
  wxString address;
  long port = 0;
  std::optional<std::string> addressText;
  if (config.Read(kGroup + "Search Address", &address)) addressText = address.Trim().Trim(false).ToStdString();
  ApplySearchSettings(options, addressText,
                      config.Read(kGroup + "Search Port", &port) ? std::optional<long>(port) : std::nullopt);
  return options;
}
