#include "common/pass_lock.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/path.h"
#include "base/ui.h"
#include "common/event_log.h"

namespace dorvex {

int PassLockWaitSeconds() {
  if (const char* v = std::getenv("DORVEX_LOCK_WAIT_S")) {
    char* end = nullptr;
    const long s = std::strtol(v, &end, 10);
    if (end != v && *end == '\0' && s >= 0 && s <= 3600)
      return static_cast<int>(s);
  }
  return kPassLockWaitS;
}

PassLock::Result PassLock::Acquire(const std::string& client_folder,
                                   int64_t wait_ms,
                                   const std::function<void()>& waiting) {
  Release();
  const std::string path = JoinPath(client_folder, kPassLockName);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const Result r = TryOnce(path);
    if (r != Result::kBusy || std::chrono::steady_clock::now() >= deadline)
      return r;
    if (waiting)
      waiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

PassLock::Result ZamkniSlozkuKlienta(PassLock& lock, const std::string& client_folder) {
  PassLock::Result locked = lock.Acquire(client_folder, 0);
  if (locked == PassLock::Result::kBusy) {
    ZapisDoLogu("Čekám, až skončí jiná reinstalace klienta ve složce " + client_folder);
    locked = lock.Acquire(client_folder, int64_t{PassLockWaitSeconds()} * 1000,
                          [] { CurrentUi().ProcessMessages(); });
  }
  return locked;
}

std::string SlozkaJeObsazena(const std::string& client_folder) {
  return "Ve složce " + client_folder +
         " právě probíhá jiná reinstalace klienta. Reinstalace nebyla provedena, zkuste ji spustit "
         "později.";
}

}  // namespace dorvex
