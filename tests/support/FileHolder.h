// A child process that holds a file the way a writer or a reader does, until
// the holder goes out of scope: the cases that /proc shows of another
// program. The child does only system calls between fork and its end, so it
// is safe to start from a test with threads.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class FileHolder
{
public:
    enum class How {
        ReadWriteWithSharedMapping, // open O_RDWR, mapped shared and writable, both kept
        SharedMappingAfterClose,    // mapped shared and writable, the descriptor closed
        ReadWriteFarUp,             // open O_RDWR as descriptor 900, far above the others
        FcntlWriteLock,             // a POSIX write lock with fcntl
        ReadOnlyWithPrivateMapping, // open read-only, mapped private and writable (copy on write)
        FcntlReadLock,              // a POSIX read lock with fcntl on a read-only descriptor
    };

    // The child's name (/proc/<pid>/comm) is the name given.
    static constexpr const char *Name = "schreiber";

    // descriptorsElsewhere: before it takes the file, the child opens that
    // many descriptors for writing on /dev/null, as a busy program holds
    // many other files (keep it below the usual limit of 1,024).
    // asUser (root only): the child first becomes that user.
    FileHolder(const QString &path, How how, int descriptorsElsewhere = 0, std::optional<uid_t> asUser = std::nullopt)
    {
        const QByteArray native = QFile::encodeName(path);
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::prctl(PR_SET_NAME, Name);
            const char ok = (!asUser || becomeUser(*asUser)) && openElsewhere(descriptorsElsewhere)
                    && holdIn(native.constData(), how)
                ? '1'
                : '0';
            (void)!::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char ok = '0';
        while (m_pid > 0 && ::read(ready[0], &ok, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
        m_ready = ok == '1';
    }

    ~FileHolder()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    FileHolder(const FileHolder &) = delete;
    FileHolder &operator=(const FileHolder &) = delete;

    // Whether the child holds the file as asked.
    bool ready() const { return m_ready; }
    pid_t pid() const { return m_pid; }

    // A process of root becomes user (no groups besides the user's own
    // number), and stays one whose /proc entries that user may read as
    // those of any program of its own. System calls only.
    static bool becomeUser(uid_t user)
    {
        return ::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0
            && ::setresuid(user, user, user) == 0 && ::prctl(PR_SET_DUMPABLE, 1) == 0;
    }

private:
    // In the child: system calls only.
    static bool openElsewhere(int count)
    {
        for (int i = 0; i < count; ++i)
            if (::open("/dev/null", O_WRONLY) < 0)
                return false;
        return true;
    }

    static bool holdIn(const char *path, How how)
    {
        const bool writes = how == How::ReadWriteWithSharedMapping || how == How::SharedMappingAfterClose
            || how == How::ReadWriteFarUp || how == How::FcntlWriteLock;
        const int fd = ::open(path, writes ? O_RDWR : O_RDONLY);
        if (fd < 0)
            return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_size == 0)
            return false;
        const auto size = static_cast<size_t>(st.st_size);
        switch (how) {
        case How::ReadWriteWithSharedMapping:
            return ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) != MAP_FAILED;
        case How::SharedMappingAfterClose:
            return ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) != MAP_FAILED
                && ::close(fd) == 0;
        case How::ReadWriteFarUp:
            return ::dup2(fd, 900) == 900 && ::close(fd) == 0;
        case How::ReadOnlyWithPrivateMapping:
            return ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0) != MAP_FAILED;
        case How::FcntlWriteLock:
        case How::FcntlReadLock: {
            struct flock lock {};
            lock.l_type = how == How::FcntlWriteLock ? F_WRLCK : F_RDLCK;
            lock.l_whence = SEEK_SET;
            return ::fcntl(fd, F_SETLK, &lock) == 0;
        }
        }
        return false;
    }

    pid_t m_pid = -1;
    bool m_ready = false;
};
