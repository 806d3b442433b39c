#include "db/odbc_string.h"

#include "base/text.h"

namespace dorvex::db {

OdbcDriverKind ClassifyOdbcDriver(std::string_view driver) {
  std::string d = LowerAscii(driver);
  if (d.find("tds") != std::string::npos)
    return OdbcDriverKind::kFreeTds;
  const std::string prefix = "odbc driver ";
  if (d.rfind(prefix, 0) == 0) {
    int version = std::atoi(d.c_str() + prefix.size());
    if (version >= 17)
      return OdbcDriverKind::kMicrosoftModern;
  }
  return OdbcDriverKind::kMicrosoftOld;
}

std::string OdbcValue(std::string_view value, bool double_braces) {
  bool plain = value.find_first_of(";{}=") == std::string_view::npos &&
               (value.empty() || (value.front() != ' ' && value.back() != ' '));
  if (plain)
    return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}' && double_braces)
      out += '}';
  }
  out += '}';
  return out;
}

namespace {

// FreeTDS does not read "host,port": it wants the port as its own key.
void AppendFreeTdsServer(std::string& out, const std::string& server) {
  std::string s = Trim(server);
  if (s.size() > 4 && EqualsIgnoreCase(std::string_view(s).substr(0, 4), "tcp:"))
    s = s.substr(4);
  std::string port;
  size_t comma = s.rfind(',');
  if (comma != std::string::npos) {
    port = Trim(s.substr(comma + 1));
    s = Trim(s.substr(0, comma));
  }
  // The local-machine spellings SQL Server clients accept.
  std::string host = s.substr(0, s.find('\\'));
  if (host == "." || EqualsIgnoreCase(host, "(local)") || EqualsIgnoreCase(host, "(localdb)"))
    s = "localhost" + s.substr(host.size());
  out += ";Server=" + OdbcValue(s, false);
  if (!port.empty())
    out += ";Port=" + OdbcValue(port, false);
}

}  // namespace

std::string BuildOdbcConnectionString(const std::string& driver,
                                      OdbcDriverKind kind,
                                      const ConnectionSettings& settings) {
  std::string out = "Driver={";
  for (char c : driver) {
    out += c;
    if (c == '}')
      out += '}';
  }
  out += '}';
  if (kind == OdbcDriverKind::kFreeTds) {
    AppendFreeTdsServer(out, settings.server);
  } else {
    out += ";Server=" + OdbcValue(Trim(settings.server));
  }
  const bool doubled = kind != OdbcDriverKind::kFreeTds;
  if (settings.sql_login) {
    out += ";UID=" + OdbcValue(settings.user, doubled) +
           ";PWD=" + OdbcValue(settings.password, doubled);
  } else {
    out += ";Trusted_Connection=Yes";
  }
  if (!settings.database.empty())
    out += ";Database=" + OdbcValue(settings.database, doubled);
  switch (kind) {
    case OdbcDriverKind::kFreeTds:
      // Text as UTF-8 between driver and us; the wide calls convert anyway.
      out += ";ClientCharset=UTF-8";
      break;
    case OdbcDriverKind::kMicrosoftModern:
      // As the old provider: no forced encryption and no certificate check;
      // a server that demands encryption still gets it.
      out += ";Encrypt=no;TrustServerCertificate=yes";
      break;
    case OdbcDriverKind::kMicrosoftOld:
      break;
  }
  // The built-in "SQL Server" driver knows neither keyword; FreeTDS knows
  // the intent only.
  if (settings.read_only_intent && kind != OdbcDriverKind::kMicrosoftOld)
    out += ";ApplicationIntent=ReadOnly";
  if (settings.multi_subnet_failover && kind == OdbcDriverKind::kMicrosoftModern)
    out += ";MultiSubnetFailover=Yes";
  out += ";APP=Dorvex";
  return out;
}

}  // namespace dorvex::db
