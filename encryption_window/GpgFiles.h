// The files around a gpg run: whether an input may go to gpg at all, and the
// output, which gpg writes under a temporary name beside its place and which
// is moved to its own name only after a successful run.
#pragma once

#include <QString>

namespace GpgFiles {

// Whether path leads to a regular file (a symbolic link to one included) that
// this process can open for reading. A FIFO, a device, a socket or a
// directory is refused: gpg would wait for ever on a FIFO nobody writes to.
bool isReadableRegularFile(const QString &path);

// A new empty file with a short name of its own ("belegwerk-" and eight
// random hexadecimal digits, ".tmp") in the output's folder, for gpg to write
// into; nothing touches the output's own name before moveIntoPlace(). The
// file is removed when this object goes, unless it was moved into place.
class TemporaryOutput
{
public:
    explicit TemporaryOutput(const QString &output);
    ~TemporaryOutput() { discard(); }
    TemporaryOutput(const TemporaryOutput &) = delete;
    TemporaryOutput &operator=(const TemporaryOutput &) = delete;

    // The temporary file; empty when it could not be made (say, in a folder
    // without write permission).
    const QString &path() const { return m_path; }

    // Flushes the written file to disk and renames it to the output's name.
    // With replace, whatever has that name (a file, a symbolic link) is
    // replaced in one step; without, an existing name is never replaced.
    // A symbolic link at the name is never followed. False when the file
    // could not be moved; it is removed then.
    bool moveIntoPlace(bool replace);

    // Removes the temporary file, if it is still there.
    void discard();

private:
    QString m_output;
    QString m_path;
};

} // namespace GpgFiles
