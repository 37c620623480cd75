// What stands under a folder, recursively, as the manifest lists it: the
// regular files with what lstat saw of them, the symbolic links with their
// targets (never followed), and the other entries (FIFOs, devices, sockets).
// Directories are walked through descriptors, one level below the other, so
// that a link put in a directory's place is not followed either.
#pragma once

#include "digest/engine/BatchDigests.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace Manifest {

// A descriptor of an open folder, closed with this object.
class FolderHandle
{
public:
    FolderHandle() = default;
    explicit FolderHandle(int fd) : m_fd(fd) {}
    ~FolderHandle();
    FolderHandle(FolderHandle &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FolderHandle &operator=(FolderHandle &&other) noexcept;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

struct ScannedLink
{
    QByteArray path; // relative to the folder
    QByteArray target;
};

struct ScannedOther
{
    QByteArray path;
    QString kind; // German: "FIFO", "Socket", ...
};

struct ScannedFolder
{
    QByteArray path; // relative to the folder
    bool empty = false; // holds no entry at all
};

struct Scan
{
    FolderHandle folder;                // open on the folder scanned
    std::vector<BatchFile> files;       // sorted by path in byte order
    std::vector<ScannedLink> links;     // sorted by path
    std::vector<ScannedOther> others;   // sorted by path
    std::vector<ScannedFolder> folders; // every folder below the one scanned, sorted by path
    bool cancelled = false;
    // When the scan could not finish: the folder (relative path; empty for
    // the folder itself) or entry that failed, and errno.
    bool failed = false;
    bool failedOnFolder = false; // the failed path is a folder, not an entry in one
    QByteArray failedPath;
    int error = 0;

    std::uint64_t bytes() const;
};

// Scans the folder at path (a link given as the folder itself is followed,
// none below it). cancel, when set, stops it between two folders.
Scan scanFolder(const QByteArray &path, const std::atomic<bool> *cancel = nullptr);

} // namespace Manifest
