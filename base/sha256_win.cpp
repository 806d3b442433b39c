// SHA-256 through CNG. The algorithm provider is opened once per process;
// each object has its own hash handle whose state lives in memory the
// object owns, so Update is one BCryptHashData call.
#include <windows.h>
// windows.h first
#include <bcrypt.h>

#include <cstdio>
#include <stdexcept>

#include "base/sha256.h"

namespace dorvex {

namespace {

[[noreturn]] void Fail(NTSTATUS status) {
  char text[80];
  std::snprintf(text, sizeof text, "Výpočet otisku SHA-256 selhal (kód 0x%08lX)",
                static_cast<unsigned long>(status));
  throw std::runtime_error(text);
}

struct Provider {
  BCRYPT_ALG_HANDLE alg = nullptr;
  ULONG object_size = 0;
};

// Never closed: it serves every hash until the process ends. A failed open
// throws out of the initialisation, so the next call tries again.
const Provider& Sha256Provider() {
  static const Provider provider = [] {
    Provider p;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&p.alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status))
      Fail(status);
    ULONG got = 0;
    status =
        BCryptGetProperty(p.alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&p.object_size),
                          sizeof p.object_size, &got, 0);
    if (!BCRYPT_SUCCESS(status)) {
      BCryptCloseAlgorithmProvider(p.alg, 0);
      Fail(status);
    }
    return p;
  }();
  return provider;
}

}  // namespace

Sha256::Sha256() {
  const Provider& provider = Sha256Provider();
  mem_ = std::make_unique<uint8_t[]>(provider.object_size);
  BCRYPT_HASH_HANDLE hash = nullptr;
  const NTSTATUS status =
      BCryptCreateHash(provider.alg, &hash, mem_.get(), provider.object_size, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status))
    Fail(status);
  ctx_ = hash;
}

Sha256::~Sha256() {
  if (ctx_ != nullptr)
    BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_));
}

void Sha256::Update(const void* data, size_t n) {
  CheckOpen();
  // ULONG counts: a larger block goes in pieces (only where size_t is wider).
  auto* p = static_cast<PUCHAR>(const_cast<void*>(data));
  while (n != 0) {
    const ULONG chunk = n > 0x40000000u ? 0x40000000u : static_cast<ULONG>(n);
    const NTSTATUS status = BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(ctx_), p, chunk, 0);
    if (!BCRYPT_SUCCESS(status))
      Fail(status);
    p += chunk;
    n -= chunk;
  }
}

Sha256Digest Sha256::Finish() {
  CheckOpen();
  finished_ = true;
  Sha256Digest digest;
  const NTSTATUS status = BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(ctx_), digest.data(),
                                           static_cast<ULONG>(digest.size()), 0);
  if (!BCRYPT_SUCCESS(status))
    Fail(status);
  return digest;
}

}  // namespace dorvex
