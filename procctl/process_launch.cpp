#include "procctl/process_launch.h"

#include <stdexcept>

#include "base/files.h"
#include "base/ui.h"
#include "common/event_log.h"

namespace dorvex {

std::string ProcessLaunchErrorText(int code) {
  return " Nelze vytvorit proces -  Error code " + std::to_string(code);
}

void OhlasNespusteni(const std::string& application, const LaunchResult& result) {
  // The log names the file as it lies ("Tavo.Exe" is built for TAVO.EXE).
  ZapisDoLogu("Program " + ExistingNameIgnoringCase(application) +
              " se nepodařilo spustit: " + ProcessLaunchReason(result.error));
  CurrentUi().ShowMessage(ProcessLaunchErrorText(result.error), "", MsgIcon::kError,
                          MsgButtons::kOk);
}

namespace {

bool HasAnyOf(std::string_view value, std::string_view chars) {
  return value.find_first_of(chars) != std::string_view::npos;
}

std::string InQuotes(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  out += value;
  out += '"';
  return out;
}

}  // namespace

std::string WindowsCommandLineProgram(std::string_view path) {
  // No escapes apply to the program path: quoting it whole is enough, and a
  // Windows path cannot hold a double quote.
  if (!path.empty() && !HasAnyOf(path, " \t"))
    return std::string(path);
  return InQuotes(path);
}

std::string WindowsCommandLineArgument(std::string_view value, bool always_quote) {
  if (!always_quote && !value.empty() && !HasAnyOf(value, " \t\n\v\""))
    return std::string(value);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : value) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only in front of a quote: there each is doubled,
    // and one more makes the quote literal.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows: backslashes before it are doubled too.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string SplitCommandLineArgument(std::string_view value, bool always_quote) {
  if (value.find('"') != std::string_view::npos) {
    throw std::runtime_error("Hodnotu " + std::string(value) +
                             " nelze předat spouštěnému programu: obsahuje uvozovky (\").");
  }
  bool needs_quotes = always_quote || value.empty();
  for (char c : value)
    needs_quotes |= static_cast<unsigned char>(c) <= 32;
  return needs_quotes ? InQuotes(value) : std::string(value);
}

}  // namespace dorvex
