#include "base/files.h"

#include "base/text.h"

namespace dorvex {

static bool Match(std::string_view name, std::string_view mask) {
  // Iterative wildcard match with backtracking to the last '*'.
  size_t n = 0, m = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (m < mask.size() &&
        (mask[m] == '?' || EqualsIgnoreCase(name.substr(n, 1), mask.substr(m, 1)))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      mark = n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*')
    ++m;
  return m == mask.size();
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  // On Windows "*.*" also matches names without a dot, and so does "x.*"
  // match "x".
  if (mask == "*.*" || mask == "*")
    return true;
  if (Match(name, mask))
    return true;
  if (EndsWith(mask, ".*") && name.find('.') == std::string::npos) {
    return Match(name, mask.substr(0, mask.size() - 2));
  }
  return false;
}

}  // namespace dorvex
