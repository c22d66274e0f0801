#include "mirovue/frame/settings.h"

#include <wx/filename.h>
#include <wx/utils.h>

#include "mirovue/devices/device_search.h"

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
