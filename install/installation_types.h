// The installation types of the installation dialog and the preset each of
// them writes into the dialog's five edits, and the rule that picks a type
// from the name of the running program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvex {

// The combo box items, indexes 0 to 4.
inline constexpr const char* kInstalationTypes[] = {"Standardní", "Cloud", "Cloud2", "Liro_demo",
                                                    "Dunor_demo"};
inline constexpr int kInstalationTypeCount = 5;
inline constexpr int kTypStandardni = 0;
inline constexpr int kTypCloud = 1;
inline constexpr int kTypCloud2 = 2;
inline constexpr int kTypLiroDemo = 3;
inline constexpr int kTypDunorDemo = 4;

// What a preset writes: every value replaces the edit's text (an empty one
// clears it).
struct InstalationPreset {
  std::string server;
  std::string user;
  std::string password;
  std::string folder;
  std::string database;
};

// The preset of an installation type; none for an index outside 0 to 4 (a
// typed text that is no item), which leaves the edits as they are.
std::optional<InstalationPreset> PresetForType(int typ);

// The index of a type name, or -1 when the text is none of the items.
int InstalationTypeIndex(std::string_view text);

// The type a program file name selects: "LIRO" before "DUNOR" before
// "CLOUD2" before "CLOUD" in the upper-cased name, else "Standardní".
int InstalationTypeForProgram(std::string_view program_file_name);

// The edition flags of a type: only the demo types name an edition.
struct EditionFlags {
  bool liro = false;
  bool dunor = false;
};
EditionFlags EditionForType(int typ);

// The folder under which the presets put the client: "C:\quenta" on
// Windows, "quenta" in the user's home folder elsewhere.
std::string QuentaFolder();

// The client folder as the installation works with it, from the text of the
// folder field: absolute against the current folder, "." and ".." resolved,
// without a trailing separator (except at a root). On Linux a leading "~"
// or "~name" stands for a home folder, as in the shell. "" stays "".
std::string UplnaCestaSlozky(std::string_view zadana);

}  // namespace dorvex
