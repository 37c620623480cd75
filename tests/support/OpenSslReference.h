// Reference digests from OpenSSL's libcrypto, an implementation independent
// of ours, for cross-checking MD5, SHA-1, SHA-256 and RIPEMD-160. Link the
// test program with OpenSSL::Crypto.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <stdexcept>
#include <string>

class ReferenceDigest
{
public:
    // name: an OpenSSL digest name, "MD5", "SHA1", "SHA256" or "RIPEMD160".
    explicit ReferenceDigest(const char *name) : md_(EVP_MD_fetch(nullptr, name, nullptr))
    {
        if (md_ == nullptr) {
            // Some OpenSSL 3.0 releases keep RIPEMD-160 in the legacy
            // provider only; loading it needs the default one loaded too.
            static OSSL_PROVIDER *const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
            static OSSL_PROVIDER *const standard = OSSL_PROVIDER_load(nullptr, "default");
            (void)legacy;
            (void)standard;
            md_ = EVP_MD_fetch(nullptr, name, nullptr);
        }
        if (md_ == nullptr)
            throw std::runtime_error(std::string("OpenSSL offers no digest ") + name);
    }
    ~ReferenceDigest() { EVP_MD_free(md_); }
    ReferenceDigest(const ReferenceDigest &) = delete;
    ReferenceDigest &operator=(const ReferenceDigest &) = delete;

    // Digest of data, as upper-case hex.
    QByteArray hex(QByteArrayView data) const
    {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (EVP_Digest(data.data(), static_cast<std::size_t>(data.size()), out, &size, md_, nullptr) != 1)
            throw std::runtime_error("EVP_Digest failed");
        return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(size)).toHex().toUpper();
    }

private:
    EVP_MD *md_;
};
