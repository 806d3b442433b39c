// Deployment values of the installation dialog: the maker's hosted database
// server, the two demo logins and their passwords, and the maker's web
// address. They live here and nowhere else, so a deployment changes one
// file. The host names end in ".invalid": nothing here reaches a real
// server until a deployment puts its own values in.
#pragma once

namespace dorvex::deployment {

// The hosted database server, as SQL Server names a host with a port
// ("host,port"): the "Cloud" installation uses port 59172, "Cloud2" and the
// demo installations port 59182.
inline constexpr const char* kHostedServerHost = "sql.tavo-cloud.invalid";
inline constexpr const char* kHostedServerA = "sql.tavo-cloud.invalid,59172";
inline constexpr const char* kHostedServerB = "sql.tavo-cloud.invalid,59182";

// The demo logins of the two editions and their passwords.
inline constexpr const char* kLiroDemoLogin = "liro.demo@tavo-cloud.invalid";
inline constexpr const char* kLiroDemoPassword = "lirodm42";
inline constexpr const char* kDunorDemoLogin = "dunor.demo@tavo-cloud.invalid";
inline constexpr const char* kDunorDemoPassword = "dunordm57";

// The maker's web address shown by the dialog's link.
inline constexpr const char* kMakerWebAddress = "https://www.tavo-cloud.invalid/";

// The publisher's public key ("dorvex-p256:" and 128 hex digits, as
// `dorvex-store keygen` prints it), pinned into the program. A workstation
// with a pinned key (this one, or the file "Dorvex.klic" beside the
// program) accepts only module rows validly signed with it; empty here and
// no such file, it checks no signatures.
inline constexpr const char* kModulePublicKey = "";

}  // namespace dorvex::deployment
