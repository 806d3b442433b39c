// dorvex-store's entry point on POSIX systems: arguments and output are
// UTF-8 already.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/modstore/store_tool.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> password;
  if (const char* p = std::getenv("DORVEX_STORE_PASSWORD"))
    password = p;
  return dorvex::modstore::RunStoreTool(args, password, std::cout, std::cerr);
}
