// dorvex-crypto-bench: throughput of the platform's SHA-256 as the update
// pass uses it (large modules in 1 MB blocks, small ones in 20 KB blocks,
// and a whole hash per small module), and the cost of checking one
// signature. Prints figures only; built for both platforms, so the Windows
// build shows CNG's figures (under Wine when run there).
//
// Usage: dorvex-crypto-bench [--mb N]   (data hashed per figure, default 256)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "base/signature.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// `check` is printed beside the figure so the work cannot be optimised away
// and both platforms can be seen to hash alike.
void Report(const char* what,
            double bytes,
            double seconds,
            double count,
            const std::string& check) {
  std::printf("  %-28s %8.1f MB/s  %9.2f us each  [%s]\n", what,
              bytes / (1024.0 * 1024.0) / seconds, seconds * 1e6 / count, check.c_str());
}

// One hash fed `total` bytes in blocks of `block`.
void Streamed(const std::vector<uint8_t>& data, size_t block, size_t total, const char* what) {
  const Clock::time_point start = Clock::now();
  dorvex::Sha256 hash;
  size_t blocks = 0;
  for (size_t done = 0; done < total; done += block, ++blocks)
    hash.Update(data.data(), block);
  const dorvex::Sha256Digest digest = hash.Finish();
  Report(what, static_cast<double>(total), Seconds(start), static_cast<double>(blocks),
         dorvex::DigestHex(digest).substr(0, 16));
}

// A new hash for every block: the cost of a small module's whole hash.
void PerModule(const std::vector<uint8_t>& data, size_t block, size_t total, const char* what) {
  const Clock::time_point start = Clock::now();
  size_t modules = 0;
  uint8_t fold = 0;
  for (size_t done = 0; done < total; done += block, ++modules)
    fold ^=
        dorvex::Sha256Of(std::string_view(reinterpret_cast<const char*>(data.data()), block))[0];
  Report(what, static_cast<double>(total), Seconds(start), static_cast<double>(modules),
         dorvex::BytesHex(&fold, 1));
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = 256;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc) {
      mb = static_cast<size_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: dorvex-crypto-bench [--mb N]\n");
      return 2;
    }
  }
  if (mb == 0)
    mb = 1;
  const size_t kMB = 1024 * 1024;
  const size_t kSmall = 20 * 1024;
  std::vector<uint8_t> data(kMB);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);

  try {
    std::printf("SHA-256, %zu MB per figure\n", mb);
    Streamed(data, kMB, mb * kMB, "1 MB updates");
    Streamed(data, kSmall, mb * kMB / kSmall * kSmall, "20 KB updates");
    PerModule(data, kSmall, mb * kMB / kSmall * kSmall, "20 KB modules, a hash each");

    const dorvex::PrivateKey key = dorvex::GenerateKeyPair();
    const std::string message = "TAVO.EXE 4.2.0.3 202612011030";
    const std::string signature = dorvex::Sign(key, message);
    const int rounds = 200;
    Clock::time_point start = Clock::now();
    int valid = 0;
    for (int i = 0; i < rounds; ++i)
      valid += dorvex::VerifySignature(key.pub, message, signature) ? 1 : 0;
    const double verify_s = Seconds(start);
    start = Clock::now();
    for (int i = 0; i < rounds / 4; ++i)
      dorvex::Sign(key, message);
    const double sign_s = Seconds(start);
    std::printf("ECDSA P-256\n  %-28s %9.1f us each  [%d of %d valid]\n",
                "verify (key import included)", verify_s * 1e6 / rounds, valid, rounds);
    std::printf("  %-28s %9.1f us each\n", "sign (key import included)",
                sign_s * 1e6 / (rounds / 4));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
