// Win32 only: GetLastError() values and their Czech texts.
#include <windows.h>

#include <string>

#include "base/file_error.h"

namespace dorvex {

namespace {
// Not declared by every SDK's headers.
constexpr int kErrorDiskQuotaExceeded = 1295;
}  // namespace

int LastSystemError() {
  return static_cast<int>(GetLastError());
}

bool IsDiskFullError(int code) {
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ||
         code == kErrorDiskQuotaExceeded;
}

std::string SystemErrorText(int code) {
  const char* text = nullptr;
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kErrorDiskQuotaExceeded:
      text = "na disku není dost místa";
      break;
    case ERROR_ACCESS_DENIED:
      text = "přístup odepřen";
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      text = "soubor používá jiný program";
      break;
    case ERROR_WRITE_PROTECT:
      text = "disk je chráněn proti zápisu";
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      text = "soubor nebo složka neexistuje";
      break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      text = "soubor již existuje";
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      text = "cesta je příliš dlouhá";
      break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      text = "neplatné jméno souboru";
      break;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
      text = "cesta je odkaz, který nelze použít";
      break;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
      text = "chyba čtení nebo zápisu na disk";
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      text = "nedostatek paměti";
      break;
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_BAD_NETPATH:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETNAME_DELETED:
      text = "síťová cesta není dostupná";
      break;
    default:
      text = "chyba systému";
      break;
  }
  return std::string(text) + " (kód " + std::to_string(code) + ")";
}

}  // namespace dorvex
