#include "encryption_window/GpgRunner.h"

#include "encryption_window/SecretBytes.h"
#include "desktop/ModalWait.h"
#include "files/SystemReasons.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

namespace GpgRunner {

namespace {

// A file descriptor closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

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

// The German report of a start that failed, with the system's text.
QString startFailureText(const QString &systemText)
{
    const QString what = QStandardPaths::findExecutable(QStringLiteral("gpg")).isEmpty()
        ? QStringLiteral("GnuPG (gpg) wurde nicht gefunden. Zum Ver- und Entschlüsseln muss GnuPG installiert "
                         "sein (unter Debian das Paket „gnupg“).")
        : QStringLiteral("GnuPG (gpg) konnte nicht gestartet werden.");
    return what + QStringLiteral("\r\n\r\nMeldung des Systems: ") + systemText;
}

} // namespace

Outcome run(const QStringList &arguments, const SecretBytes &passphrase, QWidget *busyParent,
            int killGraceMilliseconds)
{
    // gpg's standard input is one end of a socket pair of our own, so that
    // the passphrase goes from its one buffer straight to gpg, and no copy of
    // it lands in a write buffer of QProcess.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::runtime_error(FileOps::reasonText(errno).toStdString());
    Descriptor ours(pair[0]);
    Descriptor theirs(pair[1]);

    QProcess gpg;
    gpg.setProgram(QStringLiteral("gpg"));
    gpg.setArguments(arguments);
    gpg.setStandardInputFile(QProcess::nullDevice());
    gpg.setStandardOutputFile(QProcess::nullDevice());
    gpg.setStandardErrorFile(QProcess::nullDevice());
    const int childInput = theirs.get();
    gpg.setChildProcessModifier([childInput] {
        if (::dup2(childInput, STDIN_FILENO) < 0)
            ::_exit(127);
    });
    gpg.start();
    if (!gpg.waitForStarted(-1))
        throw StartFailure(startFailureText(gpg.errorString()).toStdString());
    theirs.close();

    // A gpg that ends without reading (say, one that refuses its output path)
    // leaves the rest unsent; its exit status tells the outcome.
    if (sendAll(ours.get(), passphrase.data(), passphrase.size()))
        sendAll(ours.get(), "\n", 1);
    ours.close();

    // A busy dialog at once. "Abbrechen" asks gpg to end, and ends it when
    // it does not; the wait goes on until it has ended.
    bool cancelled = false;
    if (gpg.state() != QProcess::NotRunning) {
        ModalWait wait(busyParent, QStringLiteral("Bitte warten"), QStringLiteral("GPG arbeitet … bitte warten."));
        wait.setCancel([&gpg, killGraceMilliseconds] {
            gpg.terminate();
            QTimer::singleShot(killGraceMilliseconds, &gpg, [&gpg] {
                if (gpg.state() != QProcess::NotRunning)
                    gpg.kill();
            });
        });
        QObject::connect(&gpg, &QProcess::finished, &wait, &ModalWait::finish);
        cancelled = wait.exec();
    }
    if (cancelled)
        return Outcome::Cancelled;
    return gpg.exitStatus() == QProcess::NormalExit && gpg.exitCode() == 0 ? Outcome::Succeeded : Outcome::Failed;
}

} // namespace GpgRunner
