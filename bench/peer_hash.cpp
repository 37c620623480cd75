// peer-hash LIBRARY ALGORITHM FILE: one digest of FILE through libgcrypt or
// libmhash, for side-by-side timing with our classes. "mhash haval5" is
// libmhash's HAVAL-256 with five passes, which its public interface does not
// offer: its havalInit/havalUpdate/havalFinal are exported all the same.
#include <gcrypt.h>
#include <mhash.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

// libmhash's HAVAL entry points, absent from its public header. The context
// is an opaque block of memory here, zeroed, 16-byte aligned and larger than
// the library's own structure.
extern "C" {
int havalInit(void *context, int passes, int hashLength);
int havalUpdate(void *context, const unsigned char *data, unsigned int length);
int havalFinal(void *context, unsigned char *digest);
}

namespace {

constexpr std::size_t ChunkSize = 1 << 20;

template <class Add>
bool readFile(const char *path, Add add)
{
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        return false;
    std::vector<unsigned char> buffer(ChunkSize);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        add(buffer.data(), static_cast<std::size_t>(n));
    ::close(fd);
    return n == 0;
}

void printHex(const unsigned char *digest, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        std::printf("%02x", digest[i]);
    std::printf("\n");
}

int runGcrypt(const std::string &name, const char *path)
{
    const int algo = name == "md5" ? GCRY_MD_MD5
        : name == "sha1"           ? GCRY_MD_SHA1
        : name == "sha256"         ? GCRY_MD_SHA256
        : name == "tiger"          ? GCRY_MD_TIGER1
                                   : 0;
    if (!algo || !gcry_check_version(nullptr))
        return 2;
    gcry_md_hd_t hd;
    gcry_md_open(&hd, algo, 0);
    if (!readFile(path, [&](const unsigned char *p, std::size_t n) { gcry_md_write(hd, p, n); }))
        return 1;
    printHex(gcry_md_read(hd, algo), gcry_md_get_algo_dlen(algo));
    gcry_md_close(hd);
    return 0;
}

int runMhashHaval5(const char *path)
{
    alignas(16) unsigned char context[1024] = {};
    if (havalInit(context, 5, 256) != 0)
        return 2;
    if (!readFile(path, [&](const unsigned char *p, std::size_t n) {
            havalUpdate(context, p, static_cast<unsigned int>(n));
        }))
        return 1;
    unsigned char digest[32];
    havalFinal(context, digest);
    printHex(digest, sizeof digest);
    return 0;
}

int runMhash(const std::string &name, const char *path)
{
    if (name == "haval5")
        return runMhashHaval5(path);
    const hashid algo = name == "md5" ? MHASH_MD5
        : name == "sha1"              ? MHASH_SHA1
        : name == "sha256"            ? MHASH_SHA256
        : name == "tiger"             ? MHASH_TIGER192
        : name == "haval"             ? MHASH_HAVAL256
                                      : static_cast<hashid>(-1);
    if (algo == static_cast<hashid>(-1))
        return 2;
    MHASH td = mhash_init(algo);
    if (!readFile(path, [&](const unsigned char *p, std::size_t n) { mhash(td, p, static_cast<mutils_word32>(n)); }))
        return 1;
    unsigned char digest[64];
    mhash_deinit(td, digest);
    printHex(digest, mhash_get_block_size(algo));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: peer-hash gcrypt|mhash md5|sha1|sha256|tiger|haval|haval5 FILE\n");
        return 2;
    }
    const std::string lib = argv[1];
    return lib == "gcrypt" ? runGcrypt(argv[2], argv[3]) : lib == "mhash" ? runMhash(argv[2], argv[3]) : 2;
}
