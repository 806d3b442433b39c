// The program's command line, split by the same rules on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dorvex {

// Splits a raw command line. Before each argument, characters with codes 1
// to 32 and pairs of double quotes with nothing between them are skipped;
// the argument is the following run of characters above code 32, in which
// a stretch between double quotes may also hold white space (the quote
// characters are dropped; there is no escape). An empty quoted argument
// therefore takes no position. Element 0 is the program.
std::vector<std::string> SplitCommandLine(std::string_view raw);

// Rebuilds a raw command line from argv (POSIX), quoting arguments that
// hold white space, so that SplitCommandLine gives the same arguments back
// (an empty argument becomes "" and, as on Windows, takes no position).
std::string JoinArgv(const std::vector<std::string>& argv);

class CommandLine {
 public:
  CommandLine() = default;
  explicit CommandLine(std::string raw);
  const std::string& raw() const { return raw_; }
  // Number of arguments after the program.
  int ParamCount() const { return static_cast<int>(args_.size()) - 1; }
  // Argument i; empty beyond the last one.
  std::string ParamStr(int i) const;
  // The raw text from the first "/R" (any case) to the end; empty if none.
  std::string FromReinstallSwitch() const;

 private:
  std::string raw_;
  std::vector<std::string> args_;
};

// The command line this process was started with (set once by main).
const CommandLine& ProcessCommandLine();
void SetProcessCommandLine(CommandLine cl);

}  // namespace dorvex
