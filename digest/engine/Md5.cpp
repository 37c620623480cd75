// MD5_Init and its siblings are marked deprecated in OpenSSL 3 in favour of
// EVP, whose set-up is what this class avoids (see Md5.h).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "digest/engine/Md5.h"

#include <openssl/crypto.h>
#include <openssl/md5.h>

#include <stdexcept>

struct Md5::State
{
    MD5_CTX ctx;
};

Md5::Md5() : m_state(std::make_unique<State>())
{
    if (MD5_Init(&m_state->ctx) != 1)
        throw std::runtime_error("MD5 nicht verfügbar");
}

Md5::~Md5()
{
    OPENSSL_cleanse(&m_state->ctx, sizeof m_state->ctx);
}

void Md5::add(const void *data, std::size_t size)
{
    MD5_Update(&m_state->ctx, data, size);
}

QByteArray Md5::result()
{
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_Final(digest, &m_state->ctx);
    return QByteArray(reinterpret_cast<const char *>(digest), MD5_DIGEST_LENGTH);
}
