#include "page/ScanReading.h"

#include "sheet/Sheet.h"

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
// A picture larger than this is searched scaled down to it: an A4 page at
// about 500 dpi, where the code's modules are still more than 8 pixels (at
// 300 dpi they are 6), and zxing-cpp's time stays within the bound.
constexpr double SearchPixels = 24e6;

// The whole picture, scaled down to at most SearchPixels: while it is read
// where its format can (JPEG), after reading it whole where not (PNG, TIFF).
QImage readPicture(QImageReader &reader)
{
    const QSize size = reader.size();
    const double pixels = double(size.width()) * double(size.height());
    const double factor = pixels > SearchPixels ? std::sqrt(SearchPixels / pixels) : 1.0;
    const auto scaled = [factor](const QSize &whole) {
        return QSize(std::max(1, int(whole.width() * factor)), std::max(1, int(whole.height() * factor)));
    };
    if (factor < 1.0 && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(scaled(size));
    else
        reader.setScaledSize(QSize());
    QImage image = reader.read();
    if (image.isNull() || double(image.width()) * double(image.height()) <= SearchPixels * 1.01)
        return image;
    // Grey first, so that the scaling works on a quarter of the bytes.
    image = image.convertToFormat(QImage::Format_Grayscale8);
    return image.scaled(scaled(image.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// zxing-cpp 1.4 finds a code or not depending on the picture's scale (it
// tries smaller scales itself): a picture where none of our codes was found
// is searched again enlarged by these factors, as long as it stays within
// SearchPixels, until one pass finds ours.
constexpr double Enlargements[] = {1.5, 2.0};

void searchPage(int index, const QImage &image, const ScanPages &pages)
{
    if (pages.page)
        pages.page(index, image);
    const auto report = [&](const QList<FoundCode> &codes) {
        bool ours = false;
        for (const FoundCode &code : codes) {
            ours = ours || Sheet::isOurCode(code.text);
            if (pages.code)
                pages.code(index, code);
        }
        return ours;
    };
    if (report(readCodes(image)))
        return;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (const double factor : Enlargements) {
        if (double(grey.width()) * double(grey.height()) * factor * factor > SearchPixels)
            break;
        const QImage larger = grey.scaled(QSize(int(grey.width() * factor), int(grey.height() * factor)),
                                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QList<FoundCode> codes = readCodes(larger);
        for (FoundCode &code : codes)
            for (QPoint &corner : code.corners)
                corner = QPoint(int(corner.x() / factor), int(corner.y() / factor));
        if (report(codes))
            return;
    }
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

QString tooLarge(const QSize &size)
{
    return QStringLiteral("Das Bild ist zu groß (%1 × %2 Pixel). Gelesen werden Bilder bis %3 Millionen Pixel, "
                          "etwa eine A4-Seite mit 1200 dpi.")
        .arg(size.width())
        .arg(size.height())
        .arg(qint64(MaxScanPixels / 1e6));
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
        if (const QSize size = reader.size(); double(size.width()) * double(size.height()) > MaxScanPixels)
            return tooLarge(size);
        const QImage image = readPicture(reader);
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

void allowScanImages()
{
    // Qt refuses to decode an image of more than 128 MB; a colour picture of
    // MaxScanPixels takes four bytes a pixel.
    QImageReader::setAllocationLimit(int(MaxScanPixels * 4 / (1 << 20)) + 16);
}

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
