#include "common/command_line.h"

#include "base/text.h"

namespace dorvex {

static bool Above32(char c) {
  return static_cast<unsigned char>(c) > 32;
}

// Splits `raw`; `stop_after` > 0 stops after that many arguments and
// reports where the text after them begins.
static std::vector<std::string> Split(std::string_view raw, size_t stop_after, size_t* rest) {
  std::vector<std::string> args;
  size_t p = 0;
  // A NUL ends the text, as it would end the Windows string.
  const size_t end = raw.find('\0') == std::string_view::npos ? raw.size() : raw.find('\0');
  for (;;) {
    for (;;) {
      while (p < end && !Above32(raw[p]))
        ++p;
      if (p + 1 < end && raw[p] == '"' && raw[p + 1] == '"') {
        p += 2;
      } else {
        break;
      }
    }
    if (p >= end)
      break;
    std::string arg;
    while (p < end && Above32(raw[p])) {
      if (raw[p] == '"') {
        ++p;
        while (p < end && raw[p] != '"')
          arg += raw[p++];
        if (p < end)
          ++p;
      } else {
        arg += raw[p++];
      }
    }
    args.push_back(std::move(arg));
    if (stop_after && args.size() == stop_after)
      break;
  }
  if (rest)
    *rest = p;
  return args;
}

std::vector<std::string> SplitCommandLine(std::string_view raw) {
  return Split(raw, 0, nullptr);
}

std::string JoinArgv(const std::vector<std::string>& argv) {
  std::string raw;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i)
      raw += ' ';
    const std::string& a = argv[i];
    bool needs_quotes = a.empty();
    for (char c : a)
      needs_quotes |= !Above32(c);
    raw += needs_quotes ? "\"" + a + "\"" : a;
  }
  return raw;
}

CommandLine::CommandLine(std::string raw) : raw_(std::move(raw)), args_(SplitCommandLine(raw_)) {
  if (args_.empty())
    args_.emplace_back();
}

std::string CommandLine::ParamStr(int i) const {
  if (i < 0 || i >= static_cast<int>(args_.size()))
    return {};
  return args_[static_cast<size_t>(i)];
}

std::string CommandLine::FromReinstallSwitch() const {
  // The search starts after the program's own path: a POSIX path such as
  // /root/... holds "/r" too.
  size_t after_program = 0;
  Split(raw_, 1, &after_program);
  const size_t p = FindIgnoreCase(raw_, "/R", after_program);
  return p == std::string::npos ? std::string() : raw_.substr(p);
}

namespace {
CommandLine& ProcessCl() {
  static CommandLine cl;
  return cl;
}
}  // namespace

const CommandLine& ProcessCommandLine() {
  return ProcessCl();
}
void SetProcessCommandLine(CommandLine cl) {
  ProcessCl() = std::move(cl);
}

}  // namespace dorvex
