// The SHA-256 of many files under one folder, several at once: each lane
// takes the next file (the largest first, so that one large file does not
// end the run alone) and reads it whole through a read slot of its own that
// serves every file of the run. After each file only the bytes its reads
// filled are wiped. Each file must still be the one a scan of the folder
// saw, and must not change while it is read.
#pragma once

#include "files/FileIdentity.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

struct BatchFile
{
    QByteArray path; // relative to the folder, as the file system's bytes
    // What a scan saw (lstat): the read must find this file, unchanged.
    FileOps::FileIdentity seen;
};

enum class BatchStatus {
    NotRead,    // cancelled or stopped before this file
    Ok,
    CannotOpen, // see error
    ReadError,  // see error
    Changed,    // not the file the scan saw, or changed while read
};

struct BatchResult
{
    BatchStatus status = BatchStatus::NotRead;
    int error = 0;     // errno of CannotOpen and ReadError
    QByteArray sha256; // 32 bytes when Ok
};

struct BatchOptions
{
    // Threads reading at once; 0 takes one per core.
    unsigned lanes = 0;
    // Bytes read so far and the sum of the sizes seen; called on the calling
    // thread, now and then and once at the end.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Set from any thread to stop; files not yet read stay NotRead.
    const std::atomic<bool> *cancel = nullptr;
    // The first file that is not Ok stops the others.
    bool stopAtFirstFailure = false;
    // Called on a lane after every chunk read: a seam for tests (change a
    // file while it is read, hold the run until a dialog shows). An
    // exception from it ends the run and reaches the caller.
    std::function<void(const QByteArray &path, std::uint64_t doneInFile)> afterChunk;
};

struct BatchOutcome
{
    std::vector<BatchResult> results; // in the order of the files given
    bool cancelled = false;
    bool stopped = false; // stopAtFirstFailure took effect
};

// Reads files (paths relative to the folder open at folderFd; a symbolic
// link is never followed at the last step) and computes their SHA-256.
// Blocks until done; an exception on a lane is rethrown here.
BatchOutcome sha256OfFiles(int folderFd, const std::vector<BatchFile> &files, const BatchOptions &options = {});
