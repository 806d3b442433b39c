// Windows only: dorvex-store's entry point. Arguments and the environment
// arrive as UTF-16 and are taken over as UTF-8; the console is switched to
// UTF-8 so that Czech names and the server's words show as they are.
#include <windows.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "tools/modstore/store_tool.h"

int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(dorvex::Narrow(argv[i]));
  std::optional<std::string> password;
  const DWORD n = GetEnvironmentVariableW(L"DORVEX_STORE_PASSWORD", nullptr, 0);
  if (n > 0) {
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(L"DORVEX_STORE_PASSWORD", value.data(), n);
    value.resize(got < n ? got : 0);
    password = dorvex::Narrow(value);
  }
  return dorvex::modstore::RunStoreTool(args, password, std::cout, std::cerr);
}
