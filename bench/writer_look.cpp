// writer-look [PROCESSES [DESCRIPTORS [OTHERS_FILE]]]: the cost of one look for writers of
// a file while other processes hold many descriptors on other files.
// PROCESSES children (default 10) each open DESCRIPTORS files (default 1000,
// under the usual limit of 1,024 a process), every other one for writing;
// then the look the engine takes (findWriter on its descriptor) and the walk
// through /proc that a folder's manifest takes (findWriter on keys; the
// engine's look costs the same where no lease can be had: a file of another
// user, a file system without leases) are timed, each the median of 21
// looks, in milliseconds of wall time and of processor time (on a busy
// machine the second says more). Last, one more child opens the file for
// writing, so that the lease is refused and the walk names that writer,
// which it meets last, as the newest process. OTHERS_FILE, a file of
// another user that this one may only read (run as an ordinary user, for
// example under setpriv), gives the look where no lease can be had because
// the file is not this user's.
#include "files/WriterDetection.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <utility>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double cpuMilliseconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The median wall and processor milliseconds of 21 looks.
std::pair<double, double> medianMilliseconds(const std::function<void()> &look)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < 21; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuMilliseconds();
        look();
        cpu.push_back(cpuMilliseconds() - cpuStart);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

} // namespace

int main(int argc, char **argv)
{
    const int processes = argc > 1 ? std::atoi(argv[1]) : 10;
    const int descriptors = argc > 2 ? std::atoi(argv[2]) : 1000;
    char folder[] = "/tmp/writer-look-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const QByteArray dir(folder);
    for (int i = 0; i < descriptors; ++i) {
        const int fd = ::open((dir + "/f" + QByteArray::number(i)).constData(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0)
            return 1;
        ::close(fd);
    }
    const QByteArray file = dir + "/looked-at";
    ::close(::open(file.constData(), O_WRONLY | O_CREAT, 0600));

    std::vector<pid_t> children;
    int ready[2];
    if (::pipe(ready) != 0)
        return 1;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(ready[0]);
            bool opened = true;
            for (int i = 0; i < descriptors && opened; ++i)
                opened = ::open((dir + "/f" + QByteArray::number(i)).constData(), i % 2 ? O_RDWR : O_RDONLY) >= 0;
            // Each child says whether it holds its descriptors: the pipe
            // stays open for the writer started later.
            (void)!::write(ready[1], opened ? "1" : "0", 1);
            for (;;)
                ::pause();
        }
        children.push_back(pid);
    }
    int started = 0;
    char c;
    for (int p = 0; p < processes && ::read(ready[0], &c, 1) == 1; ++p)
        started += c == '1';

    const int fd = ::open(file.constData(), O_RDONLY);
    const std::optional<FileOps::FileKey> key = FileOps::keyOf(fd);
    bool found = false;
    const auto engine = medianMilliseconds([&] { found |= FileOps::findWriter(fd).has_value(); });
    const auto walk = medianMilliseconds([&] { found |= FileOps::findWriter(QList{*key}).has_value(); });
    std::printf("%d processes holding %d descriptors on other files\n", started, started * descriptors);
    std::printf("one look on the file's descriptor: %.2f ms wall, %.2f ms processor\n", engine.first, engine.second);
    std::printf("one walk through /proc:            %.2f ms wall, %.2f ms processor\n", walk.first, walk.second);
    if (found)
        std::printf("(a writer was found: the figures are not of a file without one)\n");

    if (argc > 3) {
        const int othersFd = ::open(argv[3], O_RDONLY);
        if (othersFd < 0)
            return 1;
        const auto others = medianMilliseconds([&] { found |= FileOps::findWriter(othersFd).has_value(); });
        std::printf("one look on a file of another user: %.2f ms wall, %.2f ms processor\n", others.first,
                    others.second);
        ::close(othersFd);
    }

    const pid_t writer = ::fork();
    if (writer == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(ready[0]);
        (void)!::write(ready[1], ::open(file.constData(), O_RDWR) >= 0 ? "1" : "0", 1);
        for (;;)
            ::pause();
    }
    children.push_back(writer);
    bool named = writer > 0 && ::read(ready[0], &c, 1) == 1 && c == '1';
    const auto refused = medianMilliseconds([&] {
        const std::optional<FileOps::Writer> seen = FileOps::findWriter(fd);
        named &= seen && seen->pid == writer;
    });
    std::printf("one look with a writer elsewhere:  %.2f ms wall, %.2f ms processor%s\n", refused.first,
                refused.second, named ? "" : " (the writer was not named)");

    ::close(ready[1]);
    for (const pid_t pid : children) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(fd);
    for (int i = 0; i < descriptors; ++i)
        ::unlink((dir + "/f" + QByteArray::number(i)).constData());
    ::unlink(file.constData());
    ::rmdir(folder);
    return 0;
}
