#include "page/Scan.h"

#include "page/QrCode.h"
#include "sheet/Sheet.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Page {

namespace {

// A page larger than A4 is rendered at less than ScanDpi, so that no page
// needs more pixels than a rather large A3 at 300 dpi.
constexpr double MaxPagePixels = 40e6;
// Pages of a TIFF that are searched.
constexpr int MaxPictures = 1000;

bool isPdf(const QByteArray &head)
{
    return head.startsWith("%PDF-");
}

// The codes on image, each text once; the printed rows of our sheets' codes
// are read where they were not found on an earlier page.
void addCodes(ScanCodes &scan, const QImage &image)
{
    for (const FoundCode &code : findCodes(image)) {
        qsizetype at = scan.texts.indexOf(code.text);
        if (at < 0) {
            at = scan.texts.size();
            scan.texts << code.text;
            scan.printed << PrintedRows();
        }
        if (!scan.printed[at].found && code.text.startsWith(QByteArray(Sheet::CodeMarker.data(), Sheet::CodeMarker.size())))
            scan.printed[at] = readPrintedRows(image, code.corners);
    }
}

// The whole file, opened without blocking and only when it is a regular file
// of at most MaxScanSize bytes; problem says why not.
std::optional<QByteArray> readWhole(const QByteArray &nativePath, QString *problem)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *problem = QStringLiteral("Die Datei kann nicht geöffnet werden.");
        return std::nullopt;
    }
    std::optional<QByteArray> bytes;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *problem = QStringLiteral("Sie ist keine reguläre Datei.");
    } else if (st.st_size > MaxScanSize) {
        *problem = QStringLiteral("Sie ist zu groß für einen Scan (mehr als %1 MiB).").arg(MaxScanSize >> 20);
    } else {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly)) {
            bytes = file.read(MaxScanSize + 1);
            if (file.error() != QFileDevice::NoError || bytes->size() > MaxScanSize)
                bytes.reset();
        }
        if (!bytes)
            *problem = QStringLiteral("Beim Lesen ist ein Fehler aufgetreten.");
    }
    ::close(fd);
    return bytes;
}

ScanCodes readPdf(const QByteArray &bytes)
{
    ScanCodes scan;
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document) {
        scan.problem = QStringLiteral("Das PDF ist beschädigt.");
        return scan;
    }
    if (document->isLocked()) {
        scan.problem = QStringLiteral("Das PDF ist mit einem Kennwort geschützt.");
        return scan;
    }
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    for (int i = 0; i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        if (!page)
            continue;
        const QSizeF inches = page->pageSizeF() / 72.0;
        double dpi = ScanDpi;
        const double pixels = inches.width() * inches.height() * dpi * dpi;
        if (pixels > MaxPagePixels)
            dpi *= std::sqrt(MaxPagePixels / pixels);
        const QImage image = page->renderToImage(dpi, dpi);
        if (!image.isNull())
            addCodes(scan, image);
    }
    return scan;
}

ScanCodes readImages(QByteArray bytes)
{
    ScanCodes scan;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true); // a photo as its camera held it
    // A TIFF may hold several pages; the others hold one picture.
    const int pictures = std::clamp(reader.imageCount(), 1, MaxPictures);
    bool readOne = false;
    for (int i = 0; i < pictures; ++i) {
        if (i > 0 && !reader.jumpToNextImage())
            break;
        const QImage image = reader.read();
        if (image.isNull())
            break;
        readOne = true;
        addCodes(scan, image);
    }
    if (!readOne)
        scan.problem = QStringLiteral("Das Bild lässt sich nicht lesen (beschädigt, oder ein Format, das dieses System "
                                      "nicht lesen kann).");
    return scan;
}

} // namespace

bool isScan(const QByteArray &head)
{
    return head.startsWith("\x89PNG\r\n\x1a\n") || head.startsWith("\xFF\xD8\xFF")
        || head.startsWith(QByteArrayLiteral("II*\0")) || head.startsWith(QByteArrayLiteral("MM\0*")) || isPdf(head);
}

ScanCodes readScan(const QByteArray &nativePath)
{
    ScanCodes scan;
    const std::optional<QByteArray> bytes = readWhole(nativePath, &scan.problem);
    if (!bytes)
        return scan;
    return isPdf(*bytes) ? readPdf(*bytes) : readImages(*bytes);
}

} // namespace Page
