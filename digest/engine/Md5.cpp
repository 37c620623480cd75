#include "digest/engine/Md5.h"

#include <openssl/evp.h>

#include <stdexcept>

Md5::Md5() : m_ctx(EVP_MD_CTX_new())
{
    if (!m_ctx || EVP_DigestInit_ex(m_ctx, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 nicht verfügbar");
}

Md5::~Md5()
{
    EVP_MD_CTX_free(m_ctx); // also clears the context
}

void Md5::add(const void *data, std::size_t size)
{
    EVP_DigestUpdate(m_ctx, data, size);
}

QByteArray Md5::result()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(m_ctx, digest, &size);
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(size));
}
