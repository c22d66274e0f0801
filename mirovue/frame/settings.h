// The program's persistent settings: three values in the "Settings" group of
// its configuration file under the user's configuration folder, and the
// device search's optional target, which the program only reads.
#pragma once

#include <wx/confbase.h>
#include <wx/string.h>

#include <optional>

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

MirovueSettings LoadSettings(wxConfigBase &config);
void SaveSettings(wxConfigBase &config, const MirovueSettings &settings);

// The device search's options: the whole local network unless the settings
// name a "Search Address" (and "Search Port") to ask instead.
DeviceSearchOptions LoadSearchOptions(wxConfigBase &config);
