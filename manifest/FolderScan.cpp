#include "manifest/FolderScan.h"

#include "manifest/ManifestFormat.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Manifest {

FolderHandle::~FolderHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderHandle &FolderHandle::operator=(FolderHandle &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

std::uint64_t Scan::bytes() const
{
    std::uint64_t sum = 0;
    for (const BatchFile &file : files)
        sum += static_cast<std::uint64_t>(file.seen.size);
    return sum;
}

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("Socket");
    if (S_ISBLK(mode))
        return QStringLiteral("blockorientiertes Gerät");
    if (S_ISCHR(mode))
        return QStringLiteral("zeichenorientiertes Gerät");
    return QStringLiteral("unbekannte Art");
}

class Walker
{
public:
    Walker(Scan &scan, const std::atomic<bool> *cancel) : m_scan(scan), m_cancel(cancel) {}

    // Lists the folder open at root and everything below it, depth first.
    // Only the folder being listed is held open: a folder 1,000 levels deep
    // would otherwise hold 1,000 descriptors and meet the limit of open
    // files. The way back up is "..", and each parent must then be the
    // folder it was on the way down (device and inode), so that a folder
    // moved during the scan cannot lead it elsewhere. False once the scan has
    // failed or was cancelled.
    bool walk(int root)
    {
        struct Level
        {
            dev_t device;
            ino_t inode;
            QByteArray prefix; // "" or "a/b/"
            std::vector<QByteArray> folders;
            std::size_t next = 0;
        };
        FolderHandle current(::dup(root));
        struct stat st {};
        if (current.fd() < 0 || ::fstat(current.fd(), &st) != 0)
            return fail({}, errno, true);
        std::vector<Level> levels;
        levels.push_back({st.st_dev, st.st_ino, {}, {}});
        if (!enter(current.fd(), {}, levels.back().folders))
            return false;
        while (!levels.empty()) {
            if (m_cancel && m_cancel->load()) {
                m_scan.cancelled = true;
                return false;
            }
            Level &level = levels.back();
            if (level.next < level.folders.size()) {
                const QByteArray path = level.prefix + level.folders[level.next++];
                const QByteArray name = path.mid(level.prefix.size());
                FolderHandle sub(::openat(current.fd(), name.constData(), FolderFlags));
                if (sub.fd() < 0 || ::fstat(sub.fd(), &st) != 0)
                    return fail(path, errno, true);
                current = std::move(sub);
                levels.push_back({st.st_dev, st.st_ino, path + '/', {}});
                if (!enter(current.fd(), levels.back().prefix, levels.back().folders))
                    return false;
                continue;
            }
            levels.pop_back();
            if (levels.empty())
                break;
            const Level &parent = levels.back();
            FolderHandle up(::openat(current.fd(), "..", FolderFlags));
            if (up.fd() < 0 || ::fstat(up.fd(), &st) != 0)
                return fail(parent.prefix.chopped(parent.prefix.isEmpty() ? 0 : 1), errno, true);
            // Moved away while it was scanned: it is no longer where it was.
            if (st.st_dev != parent.device || st.st_ino != parent.inode)
                return fail(parent.prefix.chopped(parent.prefix.isEmpty() ? 0 : 1), ENOENT, true);
            current = std::move(up);
        }
        return true;
    }

private:
    // Lists the folder open at fd and records it (not the folder scanned
    // itself) with whether it is empty.
    bool enter(int fd, const QByteArray &prefix, std::vector<QByteArray> &folders)
    {
        bool empty = true;
        if (!list(fd, prefix, folders, empty))
            return false;
        if (!prefix.isEmpty())
            m_scan.folders.push_back({prefix.chopped(1), empty});
        return true;
    }

    bool fail(const QByteArray &path, int error, bool folder = false)
    {
        m_scan.failed = true;
        m_scan.failedOnFolder = folder;
        m_scan.failedPath = path;
        m_scan.error = error;
        return false;
    }

    bool list(int fd, const QByteArray &prefix, std::vector<QByteArray> &folders, bool &empty)
    {
        const int own = ::dup(fd);
        DIR *dir = own >= 0 ? ::fdopendir(own) : nullptr;
        if (!dir) {
            const int error = errno;
            if (own >= 0)
                ::close(own);
            return fail(prefix.chopped(prefix.isEmpty() ? 0 : 1), error, true);
        }
        bool ok = true;
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(dir);
            if (!entry) {
                if (errno != 0)
                    ok = fail(prefix.chopped(prefix.isEmpty() ? 0 : 1), errno, true);
                break;
            }
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            empty = false;
            struct stat st {};
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                ok = fail(prefix + name, errno);
                break;
            }
            const QByteArray path = prefix + name;
            if (S_ISDIR(st.st_mode)) {
                folders.push_back(name);
            } else if (S_ISREG(st.st_mode)) {
                m_scan.files.push_back({path, FileOps::FileIdentity::of(st)});
            } else if (S_ISLNK(st.st_mode)) {
                QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
                const ssize_t n = ::readlinkat(fd, entry->d_name, target.data(), std::size_t(target.size()));
                if (n < 0) {
                    ok = fail(path, errno);
                    break;
                }
                target.truncate(n);
                m_scan.links.push_back({path, target});
            } else {
                m_scan.others.push_back({path, kindOf(st.st_mode)});
            }
        }
        ::closedir(dir);
        std::sort(folders.begin(), folders.end(), pathLess);
        return ok;
    }

    Scan &m_scan;
    const std::atomic<bool> *m_cancel;
};

template <class T>
void sortByPath(std::vector<T> &entries)
{
    std::sort(entries.begin(), entries.end(), [](const T &a, const T &b) { return pathLess(a.path, b.path); });
}

} // namespace

Scan scanFolder(const QByteArray &path, const std::atomic<bool> *cancel)
{
    Scan scan;
    scan.folder = FolderHandle(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (scan.folder.fd() < 0) {
        scan.failed = true;
        scan.failedOnFolder = true;
        scan.error = errno;
        return scan;
    }
    Walker(scan, cancel).walk(scan.folder.fd());
    sortByPath(scan.files);
    sortByPath(scan.links);
    sortByPath(scan.others);
    sortByPath(scan.folders);
    return scan;
}

} // namespace Manifest
