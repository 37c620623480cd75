// The MD5 of the five-digest run, from OpenSSL's libcrypto (faster here than
// Qt's own; both implement RFC 1321).
#pragma once

#include <QByteArray>

#include <cstddef>

class Md5
{
public:
    Md5();
    ~Md5();
    Md5(const Md5 &) = delete;
    Md5 &operator=(const Md5 &) = delete;

    void add(const void *data, std::size_t size);
    // The 16 digest bytes; the object is done afterwards.
    QByteArray result();

private:
    struct evp_md_ctx_st *m_ctx;
};
