#include "test_support.h"

#include "base/text.h"

namespace dorvex::test {

std::vector<std::string> CapturedLog::Messages() const {
  const std::string text = Cp1250ToUtf8(ReadFile(dir_.File("test.log")));
  std::vector<std::string> out;
  size_t pos = 0;
  const std::string stamp = "2.1.2026 03.04.05.006 ";
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    if (line.rfind(stamp, 0) == 0) {
      line = line.substr(stamp.size());
      if (!line.empty() && line.back() == ' ')
        line.pop_back();
      out.push_back(line);
    } else if (!out.empty()) {
      // The second line of a two-line entry.
      out.back() += "\r\n" + line;
      if (!out.back().empty() && out.back().back() == ' ')
        out.back().pop_back();
    }
  }
  return out;
}

}  // namespace dorvex::test
