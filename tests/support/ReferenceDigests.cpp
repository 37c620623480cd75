#include "support/ReferenceDigests.h"

#include "support/TigerHavalReference.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <stdexcept>
#include <string>

namespace {

// The digest algorithm of that name, fetched once per name and kept.
EVP_MD *fetch(const char *name)
{
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) {
        // Some OpenSSL 3.0 releases keep RIPEMD-160 in the legacy provider
        // only; loading it needs the default one loaded too.
        static OSSL_PROVIDER *const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        static OSSL_PROVIDER *const standard = OSSL_PROVIDER_load(nullptr, "default");
        (void)legacy;
        (void)standard;
        md = EVP_MD_fetch(nullptr, name, nullptr);
    }
    if (md == nullptr)
        throw std::runtime_error(std::string("OpenSSL offers no digest ") + name);
    return md;
}

QByteArray openSslDigest(const EVP_MD *md, QByteArrayView message)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(message.data(), static_cast<std::size_t>(message.size()), out, &size, md, nullptr) != 1)
        throw std::runtime_error("EVP_Digest failed");
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(size));
}

} // namespace

QByteArray referenceDigest(const TDG_hashclass &cls, QByteArrayView message)
{
    switch (cls.ClassId()) {
    case 16: {
        static const EVP_MD *const md5 = fetch("MD5");
        return openSslDigest(md5, message);
    }
    case 2: {
        static const EVP_MD *const sha1 = fetch("SHA1");
        return openSslDigest(sha1, message);
    }
    case 28: {
        static const EVP_MD *const sha256 = fetch("SHA256");
        return openSslDigest(sha256, message);
    }
    case 10: {
        static const EVP_MD *const ripemd160 = fetch("RIPEMD160");
        return openSslDigest(ripemd160, message);
    }
    case 18:
        return reference::tigerDigest(message);
    case 14:
        return reference::havalDigest(message);
    default:
        throw std::invalid_argument("no reference for class id " + std::to_string(cls.ClassId()));
    }
}

QByteArray referenceHex(const TDG_hashclass &cls, QByteArrayView message)
{
    return referenceDigest(cls, message).toHex().toUpper();
}
