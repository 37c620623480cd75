// What tells one state of a file from another without reading it: device,
// inode, size, and the modification and status change times to the
// nanosecond. A file whose identity is unchanged has not been written,
// truncated, replaced or had its times set since.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

struct stat;

namespace FileOps {

struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    static FileIdentity of(const struct stat &st);

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
    // The same file with the same content, whatever its status change
    // time says: a rename changes that time and nothing else.
    bool equalButChangeTime(const FileIdentity &other) const;
};

// The identity of the file at path now, following links as a read does;
// nullopt when it cannot be taken (error, when given, receives errno).
std::optional<FileIdentity> identityOf(const QString &path, int *error = nullptr);

} // namespace FileOps
