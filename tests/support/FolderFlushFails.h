// The system's calls with one fault: every flush of a folder fails with EIO,
// as on a disk that gives out after a file was put in place. The file is
// saved; only its name might not survive a power cut.
#pragma once

#include "files/DurableSave.h"

#include <cerrno>
#include <sys/stat.h>

class FolderFlushFails final : public FileOps::SystemCalls
{
public:
    FolderFlushFails() { install(this); }
    ~FolderFlushFails() override { install(nullptr); }
    FolderFlushFails(const FolderFlushFails &) = delete;
    FolderFlushFails &operator=(const FolderFlushFails &) = delete;

    int fsync(int fd) override
    {
        struct stat st {};
        if (SystemCalls::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            errno = EIO;
            return -1;
        }
        return SystemCalls::fsync(fd);
    }
};
