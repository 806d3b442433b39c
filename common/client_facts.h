// What this program knows about the managed client program, in one place.
#pragma once

namespace dorvex::client {

// Program file, as processes are recognised (upper case) and as paths are
// built ("Tavo.Exe").
inline constexpr const char* kExeName = "TAVO.EXE";
inline constexpr const char* kExePathName = "Tavo.Exe";
// Class of the client's main window, compared after upper-casing.
inline constexpr const char* kMainWindowClass = "TFRM_MAIN_TAVO";
// Settings file in the client folder: written at first installation as
// "TAVO.INI", handed to the client as "Tavo.Ini".
inline constexpr const char* kSettingsFile = "TAVO.INI";
inline constexpr const char* kSettingsFileForClient = "Tavo.Ini";
// Section of the settings file holding per-module opt-outs.
inline constexpr const char* kUpgradeSection = "UPGRADE";

}  // namespace dorvex::client
