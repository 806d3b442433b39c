// The client's shortcuts: one in the start menu under Quenta\TAVO, and on
// request one on the desktop named for the edition.
#pragma once

#include <string>

namespace dorvex {

class Shell;

inline constexpr const char* kPopisZastupce = "Quenta - TAVO";
inline constexpr const char* kDotazIkonaNaPlose = "Chcete vytvořit ikonu na pracovní ploše?";

// The desktop shortcut's name without extension: "TavoLIRO" for the first
// edition, else "TavoDunor" for the second, else "Tavo".
std::string NazevZastupceNaPlose(bool liro, bool dunor);

// Makes the shortcut to `soubor` described by `popis`, saves it in the
// start menu folder `slozka` under Quenta\TAVO as TAVO + the shell's link
// extension, then asks whether to save it on the desktop as well. A link
// object that cannot be made raises ShellError before any file is written;
// a file that cannot be saved is skipped and logged.
void VytvorZastupce(Shell& shell,
                    const std::string& soubor,
                    const std::string& popis,
                    int slozka,
                    bool liro,
                    bool dunor);

}  // namespace dorvex
