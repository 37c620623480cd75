#include "page/ScanReading.h"

#include <QBuffer>
#include <QImageReader>

#include <ZXing/ReadBarcode.h>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Page {

namespace {

// A page larger than A4 is rendered at less than ScanDpi, so that no page
// needs more pixels than a rather large A3 at 300 dpi.
constexpr double MaxPagePixels = 40e6;
// Pages of a TIFF that are searched.
constexpr int MaxPictures = 1000;

void searchPage(int index, const QImage &image, const ScanPages &pages)
{
    if (pages.page)
        pages.page(index, image);
    for (const FoundCode &code : readCodes(image))
        if (pages.code)
            pages.code(index, code);
}

QString readPdf(const QByteArray &bytes, const ScanPages &pages)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document)
        return QStringLiteral("Das PDF ist beschädigt.");
    if (document->isLocked())
        return QStringLiteral("Das PDF ist mit einem Kennwort geschützt.");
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
            searchPage(i, image, pages);
    }
    return {};
}

QString readImages(QByteArray bytes, const ScanPages &pages)
{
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
        searchPage(i, image, pages);
    }
    if (!readOne)
        return QStringLiteral("Das Bild lässt sich nicht lesen (beschädigt, oder ein Format, das dieses System "
                              "nicht lesen kann).");
    return {};
}

} // namespace

QList<FoundCode> readCodes(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    const auto hints = ZXing::DecodeHints()
                           .setFormats(ZXing::BarcodeFormat::QRCode)
                           .setTryHarder(true)
                           .setTryRotate(true)
                           .setTryDownscale(true);
    QList<FoundCode> codes;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        FoundCode code;
        code.text = QByteArray::fromStdString(result.text());
        for (std::size_t i = 0; i < code.corners.size(); ++i)
            code.corners[i] = QPoint(result.position()[i].x, result.position()[i].y);
        codes << code;
    }
    return codes;
}

QString readScanPages(const QByteArray &bytes, const ScanPages &pages)
{
    return bytes.startsWith("%PDF-") ? readPdf(bytes, pages) : readImages(bytes, pages);
}

} // namespace Page
