#include "page/Scan.h"

#include "page/ScanProtocol.h"

#include <QFile>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BELEGWERK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define BELEGWERK_SANITIZED 1
#endif
#endif

namespace Page {

namespace {

// What the child may say at most; codes are a few hundred bytes.
constexpr qsizetype MaxAnswer = qsizetype(16) << 20;

bool isPdf(const QByteArray &head)
{
    return head.startsWith("%PDF-");
}

// The scan, opened without blocking, when it is a regular file of at most
// MaxScanSize bytes; problem says why not.
int openScan(const QByteArray &nativePath, QString *problem)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *problem = QStringLiteral("Die Datei kann nicht geöffnet werden.");
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *problem = QStringLiteral("Sie ist keine reguläre Datei.");
    } else if (st.st_size > MaxScanSize) {
        *problem = QStringLiteral("Sie ist zu groß für einen Scan (mehr als %1 MiB).").arg(MaxScanSize >> 20);
    } else {
        // The child reads it as a regular file; a non-blocking descriptor
        // changes nothing there, but say it plainly.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    ::close(fd);
    return -1;
}

void closeIfOpen(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

struct Child
{
    pid_t pid = -1;
    int output = -1;     // its standard output
    int startError = -1; // an errno from a failed exec, else end of file
};

// Starts the scan reader with the scan as its standard input. Between fork
// and exec only async-signal-safe calls: the parent may have threads.
std::optional<Child> start(const QByteArray &helper, int scan, const ScanLimits &limits)
{
    int out[2];
    int failure[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    if (::pipe2(failure, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return std::nullopt;
    }
    const QByteArray version = QByteArray::number(ScanProtocol::Version);
    char *const argv[] = {const_cast<char *>(helper.constData()), const_cast<char *>("--protocol"),
                          const_cast<char *>(version.constData()), nullptr};
    // The environment, with OpenMP held to one thread: the OCR of a few
    // lines gains nothing from more, and they would only spin on the
    // processor time the child is allowed.
    std::vector<char *> environment;
    for (char **variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "OMP_THREAD_LIMIT=", 17) != 0)
            environment.push_back(*variable);
    static char oneThread[] = "OMP_THREAD_LIMIT=1";
    environment.push_back(oneThread);
    environment.push_back(nullptr);
    const pid_t parent = ::getpid();
    // The soft limit sends SIGXCPU, which ends the child; the hard one
    // SIGKILL, should it not.
    const rlim_t cpuSeconds = rlim_t(limits.seconds);
    const rlim_t memory = rlim_t(limits.memoryBytes);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child dies with the thread that started it, whatever ends that.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (::dup2(scan, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0
            || (quiet >= 0 && ::dup2(quiet, STDERR_FILENO) < 0))
            ::_exit(127);
        const struct rlimit cpu = {cpuSeconds, cpuSeconds + 1};
        ::setrlimit(RLIMIT_CPU, &cpu);
        const struct rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
#ifndef BELEGWERK_SANITIZED
        const struct rlimit space = {memory, memory};
        ::setrlimit(RLIMIT_AS, &space);
#else
        (void)memory;
#endif
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv, environment.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(failure[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(failure[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(failure[0]);
        return std::nullopt;
    }
    return Child{pid, out[0], failure[0]};
}

enum class Waited { Ended, TimedOut, Stopped };

// Reads the child's output until it closes it, the clock's bound passes or
// stop fires.
Waited collect(const Child &child, int seconds, const ScanStop *stop, QByteArray *answer)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Waited::TimedOut;
        pollfd fds[2] = {{child.output, POLLIN, 0}, {stop ? stop->descriptor() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno != EINTR)
            return Waited::Stopped;
        if (ready <= 0)
            continue;
        if (fds[1].revents & POLLIN)
            return Waited::Stopped;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(child.output, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Waited::Ended;
            if (answer->size() + n > MaxAnswer)
                return Waited::Ended; // more than a reader of codes says: read as it is
            answer->append(buffer, n);
        }
    }
}

// How the child ended, once reaped; its status as waitpid gives it.
int reap(pid_t pid, bool kill)
{
    if (kill)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The code's text, once; its rows where they were found.
void addNew(ScanCodes &codes, const QByteArray &text, const PrintedRows &rows)
{
    qsizetype at = codes.texts.indexOf(text);
    if (at < 0) {
        at = codes.texts.size();
        codes.texts << text;
        codes.printed << PrintedRows();
    }
    if (!codes.printed[at].found)
        codes.printed[at] = rows;
}

ScanCodes problem(const QString &text)
{
    ScanCodes codes;
    codes.end = ScanCodes::End::Problem;
    codes.problem = text;
    return codes;
}

} // namespace

bool isScan(const QByteArray &head)
{
    return head.startsWith("\x89PNG\r\n\x1a\n") || head.startsWith("\xFF\xD8\xFF")
        || head.startsWith(QByteArrayLiteral("II*\0")) || head.startsWith(QByteArrayLiteral("MM\0*")) || isPdf(head);
}

QByteArray scanHelper()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return QByteArrayLiteral(BELEGWERK_SCAN_HELPER);
    const QByteArray program(self, n);
    return program.left(program.lastIndexOf('/') + 1) + BELEGWERK_SCAN_HELPER;
}

ScanStop::ScanStop()
    : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

ScanStop::~ScanStop()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ScanStop::stop() const
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

ScanCodes readScan(const QByteArray &nativePath, const ScanLimits &limits, const ScanStop *stop)
{
    QString why;
    int scan = openScan(nativePath, &why);
    if (scan < 0)
        return problem(why);
    const QByteArray helper = limits.helper.isEmpty() ? scanHelper() : limits.helper;
    std::optional<Child> child = start(helper, scan, limits);
    closeIfOpen(scan);
    const QString missing = QStringLiteral("Das Programm, das Scans liest („%1“), fehlt oder lässt sich nicht starten.")
                                .arg(QFile::decodeName(helper));
    if (!child)
        return problem(missing);

    QByteArray answer;
    const Waited waited = collect(*child, 4 * limits.seconds, stop, &answer);
    const int status = reap(child->pid, waited != Waited::Ended);
    int startError = 0;
    const bool execFailed = ::read(child->startError, &startError, sizeof startError) == sizeof startError;
    closeIfOpen(child->output);
    closeIfOpen(child->startError);

    ScanCodes codes;
    if (waited == Waited::TimedOut) {
        codes.end = ScanCodes::End::TimedOut;
        return codes;
    }
    if (waited == Waited::Stopped) {
        codes.end = ScanCodes::End::Cancelled;
        return codes;
    }
    if (execFailed)
        return problem(missing);
    const ScanProtocol::Stream stream = ScanProtocol::parse(answer);
    // A "rows" record belongs to the code record before it.
    for (qsizetype i = 0; i < stream.records.size(); ++i) {
        const ScanProtocol::Record &record = stream.records[i];
        if (record.kind == "problem")
            return problem(QString::fromUtf8(record.payload));
        if (record.kind != "code")
            continue;
        std::optional<PrintedRows> rows;
        if (i + 1 < stream.records.size())
            rows = ScanProtocol::parseRows(stream.records[i + 1]);
        // A "lines" record belongs to the "rows" record before it.
        if (rows && i + 2 < stream.records.size())
            ScanProtocol::parseLines(stream.records[i + 2], &*rows);
        addNew(codes, record.payload, rows.value_or(PrintedRows()));
    }
    if (stream.version != ScanProtocol::Version)
        return problem(missing);
    // The child ran out of processor time or memory in a way it could not
    // report, or crashed on the picture.
    if (!stream.ended || stream.malformed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
            codes.end = ScanCodes::End::TimedOut;
            codes.texts.clear();
            codes.printed.clear();
            return codes;
        }
        return problem(QStringLiteral("Das Programm, das Scans liest, ist beim Lesen abgebrochen (beschädigtes "
                                      "Bild oder zu wenig Speicher)."));
    }
    return codes;
}

} // namespace Page
