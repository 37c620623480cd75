// The five digests of one file from a single front-to-back read: every chunk
// goes to MD5 and to the four hash objects, spread over the available cores.
#pragma once

#include "digest/hash/DGhash.h"
#include "files/FileIdentity.h"
#include "files/WriterDetection.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

struct FileDigestSet
{
    QByteArray md5;    // 16 bytes
    QByteArray sha1;   // 20 bytes
    QByteArray sha256; // 32 bytes
    QByteArray tiger;  // 24 bytes
    QByteArray haval;  // 32 bytes
};

enum class DigestStatus {
    Ok,
    CannotOpen, // missing, unreadable, or not a regular file
    ReadError,  // a read failed part-way
    Changed,    // the file grew, shrank or was modified while being read
    Cancelled,
    BeingWritten, // another process may be writing it (DigestOptions::lookForWriters)
};

struct DigestOutcome
{
    DigestStatus status = DigestStatus::CannotOpen;
    FileDigestSet digests; // filled only when status is Ok
    std::uint64_t bytes = 0;
    // When status is Ok: the identity of the file that was read, from the
    // open descriptor, the same before and after the read.
    FileOps::FileIdentity identity;
    // When status is BeingWritten: the writer that was seen.
    std::optional<FileOps::Writer> writer;
};

// The caller's hash objects for the four family digests; they are begun,
// fed and finished by digestFile.
struct DigestHashes
{
    TDG_hash *sha1;
    TDG_hash *sha256;
    TDG_hash *tiger;
    TDG_hash *haval;
};

// The read slots of digestFile. A caller that digests many files in one run
// passes the same object to every call, so that the slots are allocated once
// instead of once per file. They are taken from the system untouched, and
// after every file only the bytes that file's reads filled are wiped: a file
// of a kilobyte costs a kilobyte of wiping, not the whole slots.
class DigestBuffers
{
public:
    static constexpr std::size_t SlotSize = std::size_t(1) << 20; // bytes per read
    static constexpr std::size_t SlotCount = 16;                  // reads in flight

    DigestBuffers();
    ~DigestBuffers();
    DigestBuffers(const DigestBuffers &) = delete;
    DigestBuffers &operator=(const DigestBuffers &) = delete;

    unsigned char *slot(std::size_t index) const { return m_slots[index]; }
    // A read filled bytes [0, size) of the slot: they are wiped by wipeUsed().
    void markUsed(std::size_t index, std::size_t size);
    // Zeroes what the reads since the last call filled, nothing more.
    void wipeUsed();

private:
    std::array<unsigned char *, SlotCount> m_slots{};
    std::array<std::size_t, SlotCount> m_used{};
};

struct DigestOptions
{
    // Called on the reading thread after each chunk: bytes read so far, file size.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Set from any thread to stop; the outcome is then Cancelled.
    const std::atomic<bool> *cancel = nullptr;
    // Threads that share the five hashes; 0 takes one per core (one for a
    // file of one chunk at most). Lane 0 hashes on the calling thread.
    unsigned lanes = 0;
    // Read slots to use and keep; nullptr takes slots for this call alone.
    DigestBuffers *buffers = nullptr;
    // Look in /proc for another process that may be writing the file, before
    // and after the read (FileOps::findWriter); one found gives BeingWritten.
    bool lookForWriters = false;
};

// Reads path once and computes all five digests. Blocks until done. The
// hash objects are left idle and wiped on every way out; an exception from
// the progress callback or from a hash on a lane thread reaches the caller.
DigestOutcome digestFile(const QString &path, const DigestHashes &hashes, const DigestOptions &options = {});
// The same for a path given as the file system's bytes, which need not be UTF-8.
DigestOutcome digestFile(const QByteArray &nativePath, const DigestHashes &hashes, const DigestOptions &options = {});

// Upper-case hex (lower-case when lower is true), two digits per byte.
QString digestText(const QByteArray &digest, bool lower = false);
