// The program killed while gpg decrypts a file of 100 MB: nothing of the
// plaintext is left under any name, and gpg does not outlive the program.
// A child process (gpg_decrypt_child) decrypts in the encryption window as
// belegwerk does, with the real gpg. This test is the subreaper of what it
// starts, so that gpg becomes its child once the program is gone and the
// way gpg ended can be seen. gpg is stopped (SIGSTOP) at the moment that
// matters, so that the kill always finds it there, and let go on (SIGCONT)
// once the program has been signalled.
#include "support/GpgHome.h"
#include "support/QtPrinters.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray kPassphrase = "Geheim12";

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Waits until done() holds, looking every fifth of a millisecond; false when
// it did not within two minutes (something hangs).
bool waitUntil(const std::function<bool()> &done)
{
    for (int i = 0; i < 600000; ++i) {
        if (done())
            return true;
        ::usleep(200);
    }
    return false;
}

// The running "gpg" that parent started, or 0. Its main thread started it.
pid_t gpgChildOf(pid_t parent)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &word : children.readAll().split(' ')) {
        const pid_t pid = word.trimmed().toInt();
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (pid > 0 && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "gpg")
            return pid;
    }
    return 0;
}

// The file that process has open in folder (the pending output), as fstat
// sees it through /proc; false when it has none.
bool pendingFileOf(pid_t process, const QString &folder, struct stat &info)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(process));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(folder + QLatin1Char('/'))
            && ::stat(QFile::encodeName(fds.filePath(fd)).constData(), &info) == 0 && S_ISREG(info.st_mode))
            return true;
    }
    return false;
}

class KillWhileDecrypting : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Orphans of our children come to us.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        source = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(source->isValid());
        const QString plain = source->filePath(QStringLiteral("befund.dat"));
        {
            // Bytes that do not compress; 100 MB.
            QFile file(plain);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            QRandomGenerator random(17);
            QByteArray block(1 << 20, Qt::Uninitialized);
            for (int i = 0; i < 100; ++i) {
                random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
                ASSERT_EQ(file.write(block), block.size());
            }
        }
        // The highest S2K count: deriving the key takes a while.
        QProcess gpg;
        gpg.start(QStringLiteral("gpg"),
                  {"--batch", "--pinentry-mode", "loopback", "--passphrase-fd", "0", "--s2k-count", "65011712",
                   "--s2k-digest-algo", "SHA512", "--compress-algo", "none", "-c", "-o", ciphertext(), plain});
        ASSERT_TRUE(gpg.waitForStarted());
        gpg.write(kPassphrase + '\n');
        gpg.closeWriteChannel();
        ASSERT_TRUE(gpg.waitForFinished(-1));
        ASSERT_EQ(gpg.exitCode(), 0) << gpg.readAllStandardError().toStdString();
        QFile::remove(plain);
        ASSERT_GT(QFileInfo(ciphertext()).size(), 100 * 1000 * 1000);
    }
    static void TearDownTestSuite() { source.reset(); }

    static QString ciphertext() { return source->filePath(QStringLiteral("befund.dat__kelcry.bin")); }

    // Starts the program on a copy (a second link) of the ciphertext in a
    // folder of its own.
    pid_t startProgram(const QString &folder, bool named)
    {
        const QByteArray input = QFile::encodeName(folder + QStringLiteral("/befund.dat__kelcry.bin"));
        EXPECT_EQ(::link(QFile::encodeName(ciphertext()).constData(), input.constData()), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const struct rlimit noCore {};
            ::setrlimit(RLIMIT_CORE, &noCore);
            const char *argv[] = {DECRYPT_CHILD, input.constData(), kPassphrase.constData(),
                                  named ? "--named" : nullptr, nullptr};
            ::execv(DECRYPT_CHILD, const_cast<char **>(argv));
            ::_exit(127);
        }
        return pid;
    }

    static std::unique_ptr<QTemporaryDir> source;
};

std::unique_ptr<QTemporaryDir> KillWhileDecrypting::source;

const QRegularExpression kTemporaryName(QStringLiteral("^\\.belegwerk-[0-9a-f]{8}$"));

TEST_F(KillWhileDecrypting, NothingLeftAndGpgGone)
{
    enum class When { Writing, DerivingKey };
    enum class End { Killed, Quits };
    struct Row
    {
        const char *name;
        int signal;
        When when;
        bool named; // where unnamed files are refused
        End end;    // killed by the signal, or quits cleanly on it
    };
    const Row rows[] = {
        {"SIGKILL while gpg writes", SIGKILL, When::Writing, false, End::Killed},
        {"SIGKILL while gpg derives the key", SIGKILL, When::DerivingKey, false, End::Killed},
        {"SIGTERM while gpg writes", SIGTERM, When::Writing, false, End::Quits},
        {"SIGINT while gpg writes", SIGINT, When::Writing, false, End::Quits},
        {"SIGHUP while gpg derives the key", SIGHUP, When::DerivingKey, false, End::Quits},
        {"SIGTERM, a named temporary file", SIGTERM, When::Writing, true, End::Quits},
        {"SIGUSR1, a named temporary file", SIGUSR1, When::Writing, true, End::Killed},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).canonicalPath();
        const pid_t program = startProgram(folder, row.named);
        ASSERT_GT(program, 0);
        const QStringList before{"befund.dat__kelcry.bin"};

        pid_t gpg = 0;
        ASSERT_TRUE(waitUntil([&] { return (gpg = gpgChildOf(program)) != 0; }));
        struct stat pending {};
        if (row.when == When::Writing) {
            ASSERT_TRUE(waitUntil([&] { return pendingFileOf(program, folder, pending) && pending.st_size > 0; }));
            ASSERT_EQ(::kill(gpg, SIGSTOP), 0);
        } else {
            ASSERT_EQ(::kill(gpg, SIGSTOP), 0);
            ASSERT_TRUE(pendingFileOf(program, folder, pending));
            EXPECT_EQ(pending.st_size, 0) << "gpg has written already";
        }
        // What can hold plaintext is made with mode 0600 and has no name,
        // or a hidden one where unnamed files are refused.
        EXPECT_EQ(pending.st_mode & 07777, mode_t(0600));
        const QStringList running = entries(folder);
        if (row.named) {
            ASSERT_EQ(running.size(), 2);
            EXPECT_EQ(running[1], before[0]);
            EXPECT_TRUE(kTemporaryName.match(running[0]).hasMatch()) << running[0].toStdString();
        } else {
            EXPECT_EQ(running, before);
        }

        ASSERT_EQ(::kill(program, row.signal), 0);
        // A program that quits ends gpg itself, which has to run for that.
        if (row.end == End::Quits)
            ::kill(gpg, SIGCONT);
        int status = 0;
        if (!waitUntil([&] { return ::waitpid(program, &status, WNOHANG) == program; })) {
            ::kill(program, SIGKILL);
            ::waitpid(program, &status, 0);
            FAIL() << "the program did not end";
        }
        if (row.end == End::Quits) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + row.signal) << status;
            // The program waited for gpg's end.
            EXPECT_TRUE(::kill(gpg, 0) != 0 && errno == ESRCH);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << status;
            // gpg is ours now. It died with the program, by the parent-death
            // signal: let go on, it would go on deriving the key or die
            // writing into the pipe nobody reads.
            ::kill(gpg, SIGCONT);
            int gpgStatus = 0;
            ASSERT_EQ(::waitpid(gpg, &gpgStatus, 0), gpg);
            EXPECT_TRUE(WIFSIGNALED(gpgStatus) && WTERMSIG(gpgStatus) == SIGKILL) << gpgStatus;
        }
        EXPECT_EQ(entries(folder), before);
    }
}

} // namespace
