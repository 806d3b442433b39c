// POSIX only: errno values and their Czech texts.
#include <cerrno>
#include <string>

#include "base/file_error.h"

namespace dorvex {

int LastSystemError() {
  return errno;
}

bool IsDiskFullError(int code) {
  return code == ENOSPC || code == EDQUOT || code == EFBIG;
}

std::string SystemErrorText(int code) {
  const char* text = nullptr;
  switch (code) {
    case ENOSPC:
    case EDQUOT:
      text = "na disku není dost místa";
      break;
    case EFBIG:
      text = "soubor je pro tento disk příliš velký";
      break;
    case EACCES:
    case EPERM:
      text = "přístup odepřen";
      break;
    case EROFS:
      text = "disk je jen pro čtení";
      break;
    case ENOENT:
      text = "soubor nebo složka neexistuje";
      break;
    case ENOTDIR:
      text = "část cesty není složka";
      break;
    case EISDIR:
      text = "na místě souboru je složka";
      break;
    case EEXIST:
      text = "soubor již existuje";
      break;
    case ELOOP:
      text = "cesta je odkaz";
      break;
    case ENAMETOOLONG:
      text = "cesta je příliš dlouhá";
      break;
    case EBUSY:
    case ETXTBSY:
      text = "soubor používá jiný program";
      break;
    case EIO:
      text = "chyba čtení nebo zápisu na disk";
      break;
    case EMFILE:
    case ENFILE:
      text = "příliš mnoho otevřených souborů";
      break;
    case ENOMEM:
      text = "nedostatek paměti";
      break;
    default:
      text = "chyba systému";
      break;
  }
  return std::string(text) + " (kód " + std::to_string(code) + ")";
}

}  // namespace dorvex
