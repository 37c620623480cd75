// our-hash ALGORITHM FILE: one digest of FILE through one of our hash
// classes (or the MD5 that the five-digest engine uses), for side-by-side
// timing with other implementations. The file is read as belegwerk-digest
// reads it: in 1 MiB chunks on a reading thread, so that copying the next
// chunk out of the page cache overlaps with hashing the current one.
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "digest/engine/FileDigests.h"
#include "digest/engine/Md5.h"


#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <condition_variable>
#include <mutex>
#include <thread>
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
    Md5 md5;
    if (hash)
        hash->BeginHash();

    // Two buffers: the reader fills one while the hash takes the other.
    constexpr std::size_t ChunkSize = 1 << 20;
    std::vector<char> buffers[2] = {std::vector<char>(ChunkSize), std::vector<char>(ChunkSize)};
    ssize_t filled[2] = {0, 0};
    std::mutex mutex;
    std::condition_variable changed;
    bool ready[2] = {false, false};
    std::thread reader([&] {
        for (int i = 0;; i ^= 1) {
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !ready[i]; });
            }
            const ssize_t n = ::read(fd, buffers[i].data(), ChunkSize);
            {
                std::lock_guard lock(mutex);
                filled[i] = n;
                ready[i] = true;
            }
            changed.notify_all();
            if (n <= 0)
                return;
        }
    });
    for (int i = 0;; i ^= 1) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return ready[i]; });
        }
        const ssize_t n = filled[i];
        if (n <= 0)
            break;
        if (hash)
            hash->AddBytes(buffers[i].data(), static_cast<std::uint32_t>(n));
        else
            md5.add(buffers[i].data(), static_cast<std::size_t>(n));
        {
            std::lock_guard lock(mutex);
            ready[i] = false;
        }
        changed.notify_all();
    }
    reader.join();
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
