// One pass at a time per client folder, across program copies, program
// names and users: a lock file in the client folder, held for the whole
// pass. The single-instance guard cannot do this: it is per program name
// and per session.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/file_handle.h"

namespace dorvex {

inline constexpr const char* kPassLockName = "reinstalaceKlient.lock";
// How long a second run waits for the folder before it gives up. The
// environment variable DORVEX_LOCK_WAIT_S changes it (0 to 3600 seconds).
inline constexpr int kPassLockWaitS = 30;
int PassLockWaitSeconds();

class PassLock {
 public:
  enum class Result { kAcquired, kBusy, kUnavailable };

  PassLock() = default;
  PassLock(const PassLock&) = delete;
  PassLock& operator=(const PassLock&) = delete;
  ~PassLock() { Release(); }

  // Takes the lock of `client_folder`, trying again every 200 ms for up to
  // `wait_ms` while another pass holds it; `waiting` runs between tries
  // (the interface stays alive). kUnavailable: no lock file can be made
  // there (the folder is missing or not writable; the pass will say why).
  Result Acquire(const std::string& client_folder,
                 int64_t wait_ms,
                 const std::function<void()>& waiting = {});
  // The file stays: removing it while another copy waits on it would let
  // a third copy lock a new file of the same name (Windows removes it
  // itself once nobody holds it).
  void Release() { handle_.Reset(); }
  bool held() const { return handle_.IsValid(); }

 private:
  // One try: kAcquired, kBusy or kUnavailable.
  Result TryOnce(const std::string& path);
  FileHandle handle_;
};

// Takes the lock of `client_folder` as every pass does: at once, or, while
// another pass holds it, after logging that it waits, for up to
// PassLockWaitSeconds() with the interface kept alive. kBusy when the other
// pass did not end in time (nobody has been told; SlozkaJeObsazena says
// what to tell).
PassLock::Result ZamkniSlozkuKlienta(PassLock& lock, const std::string& client_folder);
// What the user and the log are told when another pass holds the folder.
std::string SlozkaJeObsazena(const std::string& client_folder);

}  // namespace dorvex
