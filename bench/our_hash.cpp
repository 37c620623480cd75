// our-hash ALGORITHM FILE: one digest of FILE through one of our hash
// classes (or the MD5 that the five-digest engine uses), read in 1 MiB
// chunks, for side-by-side timing with other implementations.
#include "digest/DGhaval.h"
#include "digest/DGsha1.h"
#include "digest/DGsha256.h"
#include "digest/DGtiger.h"
#include "digest/FileDigests.h"
#include "digest/Md5.h"


#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: our-hash md5|sha1|sha256|tiger|haval FILE\n");
        return 2;
    }
    const char *name = argv[1];
    std::unique_ptr<TDG_hash> hash;
    if (!std::strcmp(name, "sha1"))
        hash = std::make_unique<TDG_sha1>();
    else if (!std::strcmp(name, "sha256"))
        hash = std::make_unique<TDG_sha256>();
    else if (!std::strcmp(name, "tiger"))
        hash = std::make_unique<TDG_tiger>();
    else if (!std::strcmp(name, "haval"))
        hash = std::make_unique<TDG_haval>();
    else if (std::strcmp(name, "md5"))
        return 2;

    const int fd = ::open(argv[2], O_RDONLY);
    if (fd < 0)
        return 1;
    std::vector<char> buffer(1 << 20);
    Md5 md5;
    if (hash)
        hash->BeginHash();
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
        if (hash)
            hash->AddBytes(buffer.data(), static_cast<std::uint32_t>(n));
        else
            md5.add(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    QByteArray digest;
    if (hash) {
        digest = QByteArray(hash->HashSize() / 8, '\0');
        hash->FinishHash(digest.data());
    } else {
        digest = md5.result();
    }
    std::printf("%s\n", digestText(digest, true).toLatin1().constData());
    return 0;
}
