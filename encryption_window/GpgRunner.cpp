#include "encryption_window/GpgRunner.h"

#include "encryption_window/GpgCommand.h"
#include "encryption_window/SecretBytes.h"
#include "desktop/ModalWait.h"
#include "files/DurableSave.h"
#include "files/EndSignals.h"
#include "files/SystemReasons.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace GpgRunner {

namespace {

// A file descriptor closed when it goes out of scope.
class Descriptor
{
public:
    Descriptor() = default;
    ~Descriptor() { close(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

[[noreturn]] void systemFailure()
{
    throw std::runtime_error(FileOps::reasonText(errno).toStdString());
}

// gpg's end of a channel, moved to a number above the three standard ones
// and the status descriptor, so that putting it in its place in the child
// can never overwrite another one still to be placed.
void placeForChild(Descriptor &end)
{
    const int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 10);
    if (moved < 0)
        systemFailure();
    end.reset(moved);
}

// A pipe from gpg to this program; our end does not block.
void makePipe(Descriptor &ours, Descriptor &theirs)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        systemFailure();
    ours.reset(ends[0]);
    theirs.reset(ends[1]);
    placeForChild(theirs);
    if (::fcntl(ours.get(), F_SETFL, O_NONBLOCK) != 0)
        systemFailure();
}

// Writes all of data; false when the reader has gone. MSG_NOSIGNAL keeps a
// gpg that ended without reading from raising SIGPIPE here.
bool sendAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Reads what a pipe holds now, at most maxReads times, and hands each piece
// to take. Returns false once the pipe has ended (every writer closed it).
template <class Take>
bool readAvailable(int fd, std::vector<char> &buffer, int maxReads, Take &&take)
{
    for (int reads = 0; reads < maxReads;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            take(buffer.data(), n);
            ++reads;
        } else if (n == 0) {
            return false;
        } else if (errno != EINTR) {
            return true; // EAGAIN: nothing more for now
        }
    }
    return true;
}

// The German report of a start that failed, with the system's text.
QString startFailureText(const QString &systemText)
{
    const QString what = QStandardPaths::findExecutable(QStringLiteral("gpg")).isEmpty()
        ? QStringLiteral("GnuPG (gpg) wurde nicht gefunden. Zum Ver- und Entschlüsseln muss GnuPG installiert "
                         "sein (unter Debian das Paket „gnupg“).")
        : QStringLiteral("GnuPG (gpg) konnte nicht gestartet werden.");
    return what + QStringLiteral("\r\n\r\nMeldung des Systems: ") + systemText;
}

// At most this much of gpg's status is kept; what matters comes early.
constexpr qsizetype MaxStatusBytes = 1 << 20;

} // namespace

Result run(const QStringList &arguments, const SecretBytes &passphrase, FileOps::PendingFile &output,
           QWidget *busyParent, int killGraceMilliseconds)
{
    // gpg's standard input is one end of a socket pair of our own, so that
    // the passphrase goes from its one buffer straight to gpg, and no copy of
    // it lands in a write buffer of QProcess. Its output and its status
    // lines come through pipes of our own.
    Descriptor passphraseOurs, passphraseTheirs, outputOurs, outputTheirs, statusOurs, statusTheirs;
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            systemFailure();
        passphraseOurs.reset(pair[0]);
        passphraseTheirs.reset(pair[1]);
        placeForChild(passphraseTheirs);
    }
    makePipe(outputOurs, outputTheirs);
    makePipe(statusOurs, statusTheirs);

    QProcess gpg;
    gpg.setProgram(QStringLiteral("gpg"));
    gpg.setArguments(arguments);
    gpg.setStandardInputFile(QProcess::nullDevice());
    gpg.setStandardOutputFile(QProcess::nullDevice());
    gpg.setStandardErrorFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    const int childInput = passphraseTheirs.get();
    const int childOutput = outputTheirs.get();
    const int childStatus = statusTheirs.get();
    gpg.setChildProcessModifier([parent, childInput, childOutput, childStatus] {
        // gpg dies with this program, however the program ends: a plaintext
        // gpg goes on writing after that would have nowhere to go, and a
        // key derivation would run on for nothing. The signal is sent when
        // the thread that started gpg ends, here the GUI thread. A parent
        // that ended before prctl() took effect has left gpg to another
        // one: then it ends at once.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        if (::dup2(childInput, STDIN_FILENO) < 0 || ::dup2(childOutput, STDOUT_FILENO) < 0
            || ::dup2(childStatus, GpgCommand::StatusDescriptor) < 0)
            ::_exit(127);
    });
    gpg.start();
    if (!gpg.waitForStarted(-1))
        throw StartFailure(startFailureText(gpg.errorString()).toStdString());
    passphraseTheirs.close();
    outputTheirs.close();
    statusTheirs.close();

    // A gpg that ends without reading (say, one that refuses its input)
    // leaves the rest unsent; its exit status tells the outcome.
    if (sendAll(passphraseOurs.get(), passphrase.data(), passphrase.size()))
        sendAll(passphraseOurs.get(), "\n", 1);
    passphraseOurs.close();

    // Asks gpg to end, and ends it when it does not.
    const auto stopGpg = [&gpg, killGraceMilliseconds] {
        gpg.terminate();
        QTimer::singleShot(killGraceMilliseconds, &gpg, [&gpg] {
            if (gpg.state() != QProcess::NotRunning)
                gpg.kill();
        });
    };

    // gpg's output goes into the pending file as it comes, a few pieces at a
    // time so that the windows keep painting. After a failed write the rest
    // is read and dropped, so that gpg, which is being ended, never blocks.
    Result result;
    std::vector<char> buffer(256 * 1024);
    const auto takeOutput = [&](const char *data, qsizetype size) {
        if (result.writeError == 0 && !output.write(data, size)) {
            result.writeError = output.error();
            stopGpg();
        }
    };
    const auto takeStatus = [&](const char *data, qsizetype size) {
        if (result.status.size() < MaxStatusBytes)
            result.status.append(data, size);
    };
    QSocketNotifier outputReady(outputOurs.get(), QSocketNotifier::Read);
    QSocketNotifier statusReady(statusOurs.get(), QSocketNotifier::Read);
    QObject::connect(&outputReady, &QSocketNotifier::activated, [&] {
        if (!readAvailable(outputOurs.get(), buffer, 16, takeOutput))
            outputReady.setEnabled(false);
    });
    QObject::connect(&statusReady, &QSocketNotifier::activated, [&] {
        if (!readAvailable(statusOurs.get(), buffer, 16, takeStatus))
            statusReady.setEnabled(false);
    });

    // A busy dialog at once. "Abbrechen" asks gpg to end, and ends it when
    // it does not; the wait goes on until it has ended.
    bool cancelled = false;
    if (gpg.state() != QProcess::NotRunning) {
        ModalWait wait(busyParent, QStringLiteral("Bitte warten"), QStringLiteral("GPG arbeitet … bitte warten."));
        wait.setCancel(stopGpg);
        QObject::connect(&gpg, &QProcess::finished, &wait, &ModalWait::finish);
        cancelled = wait.exec();
    }
    // gpg has ended: all it wrote is in the pipes now.
    outputReady.setEnabled(false);
    statusReady.setEnabled(false);
    readAvailable(outputOurs.get(), buffer, 1024, takeOutput);
    readAvailable(statusOurs.get(), buffer, 1024, takeStatus);
    explicit_bzero(buffer.data(), buffer.size()); // it held output: plaintext after a decryption

    if (EndSignals::received() != 0)
        result.outcome = Outcome::Ended;
    else if (cancelled)
        result.outcome = Outcome::Cancelled;
    else if (result.writeError == 0 && gpg.exitStatus() == QProcess::NormalExit && gpg.exitCode() == 0)
        result.outcome = Outcome::Succeeded;
    result.killed = !cancelled && result.writeError == 0 && gpg.exitStatus() == QProcess::CrashExit;
    return result;
}

} // namespace GpgRunner
