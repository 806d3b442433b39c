// ECDSA P-256 through libcrypto: keys built from raw coordinates with
// EVP_PKEY_fromdata, signatures made and checked over the SHA-256 hash with
// EVP_PKEY_sign / EVP_PKEY_verify, and ECDSA_SIG converting between the DER
// form libcrypto speaks and the raw r||s form we keep.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "base/signature.h"
#include "base/signature_platform.h"

namespace dorvex {

namespace {

[[noreturn]] void Fail(const char* what) {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  char text[128];
  std::snprintf(text, sizeof text, "%s (kód 0x%08lX)", what, code);
  throw std::runtime_error(text);
}

constexpr const char* kVerifyFailed = "Ověření podpisu ECDSA selhalo";
constexpr const char* kSignFailed = "Podepsání ECDSA selhalo";
constexpr const char* kKeygenFailed = "Vytvoření klíče ECDSA selhalo";

template <auto F>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    F(p);
  }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;

struct OpenSslFree {
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

// The uncompressed point encoding: 0x04, X, Y.
std::array<uint8_t, 65> EncodedPoint(const PublicKey& key) {
  std::array<uint8_t, 65> point;
  point[0] = 0x04;
  std::memcpy(point.data() + 1, key.xy.data(), key.xy.size());
  return point;
}

// A key from its parts; null when libcrypto refuses them (a point off the
// curve, a coordinate beyond the field). `d` is null for a public key.
PkeyPtr ImportKey(const PublicKey& pub, const std::array<uint8_t, 32>* d) {
  ParamBldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld)
    return nullptr;
  const std::array<uint8_t, 65> point = EncodedPoint(pub);
  BnPtr priv;
  bool ok = OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME,
                                            SN_X9_62_prime256v1, 0) == 1 &&
            OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                             point.size()) == 1;
  if (ok && d != nullptr) {
    priv.reset(BN_secure_new());
    ok = priv && BN_bin2bn(d->data(), static_cast<int>(d->size()), priv.get()) != nullptr &&
         OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()) == 1;
  }
  ParamsPtr params(ok ? OSSL_PARAM_BLD_to_param(bld.get()) : nullptr);
  PkeyCtxPtr ctx(params ? EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr) : nullptr);
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, d != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return PkeyPtr(key);
}

bool BigNumTo32(const BIGNUM* bn, uint8_t* out) {
  return bn != nullptr && BN_bn2binpad(bn, out, 32) == 32;
}

}  // namespace

namespace signature_detail {

bool IsCurvePoint(const PublicKey& key) {
  return ImportKey(key, nullptr) != nullptr;
}

bool KeyPairMatches(const PrivateKey& key) {
  PkeyPtr pkey = ImportKey(key.pub, &key.d);
  if (!pkey)
    return false;
  // The full check puts d in range and derives its point to compare.
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  const bool ok = ctx && EVP_PKEY_check(ctx.get()) == 1;
  ERR_clear_error();
  return ok;
}

}  // namespace signature_detail

bool VerifyDigestSignature(const PublicKey& key,
                           const Sha256Digest& digest,
                           std::string_view signature) {
  if (signature.size() != kSignatureSize)
    return false;
  PkeyPtr pkey = ImportKey(key, nullptr);
  if (!pkey)
    return false;

  const auto* raw = reinterpret_cast<const unsigned char*>(signature.data());
  SigPtr sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(raw, 32, nullptr);
  BIGNUM* s = BN_bin2bn(raw + 32, 32, nullptr);
  if (!sig || !r || !s) {
    BN_free(r);
    BN_free(s);
    Fail(kVerifyFailed);
  }
  ECDSA_SIG_set0(sig.get(), r, s);  // owns r and s from here
  unsigned char* der = nullptr;
  const int der_size = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_size <= 0)
    Fail(kVerifyFailed);
  const std::unique_ptr<unsigned char, OpenSslFree> der_owner(der);

  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1)
    Fail(kVerifyFailed);
  // 1: valid. Anything else is this signature's fault: r or s of zero or
  // beyond the group order come back as 0, not as an error of the library.
  const int result =
      EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(der_size), digest.data(), digest.size());
  ERR_clear_error();
  return result == 1;
}

std::string SignDigest(const PrivateKey& key, const Sha256Digest& digest) {
  PkeyPtr pkey = ImportKey(key.pub, &key.d);
  if (!pkey)
    Fail(kSignFailed);
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  size_t der_size = 0;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &der_size, digest.data(), digest.size()) != 1)
    Fail(kSignFailed);
  std::string der(der_size, '\0');
  auto* der_bytes = reinterpret_cast<unsigned char*>(der.data());
  if (EVP_PKEY_sign(ctx.get(), der_bytes, &der_size, digest.data(), digest.size()) != 1)
    Fail(kSignFailed);

  const unsigned char* p = der_bytes;
  SigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_size)));
  if (!sig)
    Fail(kSignFailed);
  std::string raw(kSignatureSize, '\0');
  auto* out = reinterpret_cast<uint8_t*>(raw.data());
  if (!BigNumTo32(ECDSA_SIG_get0_r(sig.get()), out) ||
      !BigNumTo32(ECDSA_SIG_get0_s(sig.get()), out + 32))
    Fail(kSignFailed);
  return raw;
}

PrivateKey GenerateKeyPair() {
  PkeyPtr pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", SN_X9_62_prime256v1));
  if (!pkey)
    Fail(kKeygenFailed);
  PrivateKey key;
  BIGNUM* d = nullptr;
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d);
  EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_EC_PUB_X, &x);
  EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_EC_PUB_Y, &y);
  const BnPtr d_owner(d), x_owner(x), y_owner(y);
  if (!BigNumTo32(d, key.d.data()) || !BigNumTo32(x, key.pub.xy.data()) ||
      !BigNumTo32(y, key.pub.xy.data() + 32))
    Fail(kKeygenFailed);
  return key;
}

}  // namespace dorvex
