// Windows only: the private key file, created exclusively. Who may read it
// is what the folder it is created in grants (its inherited access list).
#include <windows.h>

#include <stdexcept>
#include <system_error>

#include "base/text.h"
#include "tools/modstore/key_files.h"

namespace dorvex::modstore {

void WriteNewSecretFile(const std::string& path, const std::string& text) {
  const std::wstring wide = Widen(path);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
      throw std::runtime_error("\"" + path + "\" exists already; a key file is never overwritten");
    throw std::runtime_error("cannot create \"" + path +
                             "\": " + std::system_category().message(static_cast<int>(e)));
  }
  DWORD written = 0;
  bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size() && FlushFileBuffers(h);
  const DWORD e = GetLastError();
  ok = CloseHandle(h) && ok;
  if (!ok) {
    DeleteFileW(wide.c_str());
    throw std::runtime_error("cannot write \"" + path +
                             "\": " + std::system_category().message(static_cast<int>(e)));
  }
}

}  // namespace dorvex::modstore
