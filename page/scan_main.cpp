// belegwerk-scan: the scan reader, a child process of belegwerk and
// belegwerk-digest (Page::readScan starts it; see page/Scan.h). It reads the
// scan on its standard input to the end and tells what it finds on its
// standard output in the protocol of page/ScanProtocol.h. Its parent bounds
// its time and memory and may end it at any moment: a picture made to keep
// the QR reader busy costs the program nothing but the wait.
//
//     belegwerk-scan --protocol 1 < SCAN
#include "page/PrintedRows.h"
#include "page/Scan.h"
#include "page/ScanProtocol.h"
#include "page/ScanReading.h"
#include "sheet/Sheet.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes all of bytes to the standard output; false once the parent is gone.
bool send(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void sendProblem(const QString &problem)
{
    send(ScanProtocol::record("problem", {}, problem.toUtf8()));
}

// The standard input to its end, when it is a regular file of at most
// Page::MaxScanSize bytes.
bool readInput(QByteArray *bytes)
{
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > Page::MaxScanSize)
        return false;
    bytes->resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < bytes->size()) {
        const ssize_t n = ::read(STDIN_FILENO, bytes->data() + done, std::size_t(bytes->size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break; // shortened meanwhile: what is there
        done += n;
    }
    bytes->truncate(done);
    return true;
}

QString memoryProblem()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return QStringLiteral("Zum Lesen reicht der Speicher nicht, der dafür vorgesehen ist (%1 MiB).")
            .arg(limit.rlim_cur >> 20);
    return QStringLiteral("Zum Lesen reicht der Speicher nicht.");
}

QByteArray point(const QPoint &p)
{
    return QByteArray::number(p.x()) + ',' + QByteArray::number(p.y());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--protocol") != 0
        || std::strcmp(argv[2], QByteArray::number(ScanProtocol::Version).constData()) != 0) {
        std::fprintf(stderr, "belegwerk-scan: wird von Belegwerk gestartet: belegwerk-scan --protocol %d < SCAN\n",
                     ScanProtocol::Version);
        return 2;
    }
    // The image formats' plugins are found through the application's paths.
    QCoreApplication app(argc, argv);
    Page::allowScanImages();
    if (!send(ScanProtocol::greeting()))
        return 1;
    try {
        QByteArray bytes;
        if (!readInput(&bytes)) {
            sendProblem(QStringLiteral("Beim Lesen ist ein Fehler aufgetreten."));
        } else {
            Page::ScanPages pages;
            QImage current; // the page being searched
            pages.page = [&current](int index, const QImage &image) {
                current = image;
                send(ScanProtocol::record("page", {QByteArray::number(index), QByteArray::number(image.width()),
                                                   QByteArray::number(image.height())}));
            };
            pages.code = [&current](int index, const Page::FoundCode &code) {
                send(ScanProtocol::record("code",
                                          {QByteArray::number(index), point(code.corners[0]), point(code.corners[1]),
                                           point(code.corners[2]), point(code.corners[3])},
                                          code.text));
                // The printed rows above a code of our sheets, by OCR.
                if (!Sheet::isOurCode(code.text))
                    return;
                const Page::PrintedRows rows = Page::readPrintedRows(
                    current, {code.corners[0], code.corners[1], code.corners[2], code.corners[3]});
                if (rows.found)
                    send(ScanProtocol::rowsRecord(index, rows));
                if (rows.found && !rows.nameLines.isEmpty())
                    send(ScanProtocol::linesRecord(index, rows));
            };
            if (const QString problem = Page::readScanPages(bytes, pages); !problem.isEmpty())
                sendProblem(problem);
        }
    } catch (const std::bad_alloc &) {
        sendProblem(memoryProblem());
    }
    return send(ScanProtocol::record("end")) ? 0 : 1;
}
