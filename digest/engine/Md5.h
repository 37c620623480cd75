// The MD5 of the five-digest run, from OpenSSL's libcrypto (faster here than
// Qt's own; both implement RFC 1321). Its MD5 functions are called directly,
// not through EVP: EVP's first use sets up OpenSSL's providers and reads its
// configuration, which cost more than the whole digest of a small file. The
// block function is the same.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>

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
    struct State;
    std::unique_ptr<State> m_state;
};
