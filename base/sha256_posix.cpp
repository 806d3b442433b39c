// SHA-256 through libcrypto's EVP interface.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

#include "base/sha256.h"

namespace dorvex {

namespace {

[[noreturn]] void Fail() {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  char text[80];
  std::snprintf(text, sizeof text, "Výpočet otisku SHA-256 selhal (kód 0x%08lX)", code);
  throw std::runtime_error(text);
}

// Fetched once: an implicit fetch on every init would search the providers
// again for each module.
const EVP_MD* Algorithm() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr)
    Fail();
  return md;
}

EVP_MD_CTX* Ctx(void* p) {
  return static_cast<EVP_MD_CTX*>(p);
}

}  // namespace

Sha256::Sha256() {
  const EVP_MD* md = Algorithm();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr)
    Fail();
  if (EVP_DigestInit_ex2(ctx, md, nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    Fail();
  }
  ctx_ = ctx;
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(Ctx(ctx_));
}

void Sha256::Update(const void* data, size_t n) {
  CheckOpen();
  if (n != 0 && EVP_DigestUpdate(Ctx(ctx_), data, n) != 1)
    Fail();
}

Sha256Digest Sha256::Finish() {
  CheckOpen();
  finished_ = true;
  Sha256Digest digest;
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(Ctx(ctx_), digest.data(), &size) != 1 || size != digest.size())
    Fail();
  return digest;
}

}  // namespace dorvex
