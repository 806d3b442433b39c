// The middle figure of several runs, the one the benches print.
#pragma once

#include <algorithm>
#include <vector>

namespace dorvex::bench {

// The median of `v`; 0 when there is none.
inline double Median(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace dorvex::bench
