// dorvex-store: fills and reads the module table, on SQL Server or in the
// embedded store, and plans what a reinstallation of a workstation would
// do. The entry points of both platforms call RunStoreTool.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace dorvex::modstore {

// Exit codes. A failed plan cannot use 1, which says "something would
// change".
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitPlanChanges = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPlanFailed = 3;

// Runs one command line (the arguments after the program name, UTF-8).
// `password_env` is the value of DORVEX_STORE_PASSWORD when it is set.
int RunStoreTool(const std::vector<std::string>& args,
                 const std::optional<std::string>& password_env,
                 std::ostream& out,
                 std::ostream& err);

}  // namespace dorvex::modstore
