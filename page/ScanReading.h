// The reading of a scan's pages for their QR codes, done inside the scan
// reader belegwerk-scan (see Scan.h for why in a process of its own): an
// image (PNG, JPEG, TIFF, every picture of a TIFF) or a PDF, every page of
// which is rendered at ScanDpi. zxing-cpp reads the codes, Poppler renders
// the pages of a PDF; the programs themselves load neither for this.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>

#include <array>
#include <functional>

namespace Page {

inline constexpr int ScanDpi = 300;
// Pictures with more pixels are refused as too large: an A4 page at 1200 dpi
// has 139 million.
inline constexpr double MaxScanPixels = 150e6;

// Lets Qt decode pictures of up to MaxScanPixels (it refuses far smaller
// ones by default). Once, before the first read.
void allowScanImages();

struct FoundCode
{
    QByteArray text;              // as its bytes decode: UTF-8 with the UTF-8 marker
    std::array<QPoint, 4> corners; // top left, top right, bottom right, bottom left
};

// The QR codes found in image, in the order found. The code may be turned,
// tilted a little and somewhat blurred.
QList<FoundCode> readCodes(const QImage &image);

struct ScanPages
{
    // Called for each page or picture before its codes are looked for.
    std::function<void(int page, const QImage &image)> page;
    // Called for each code found, with the page it is on.
    std::function<void(int page, const FoundCode &code)> code;
};

// Reads the scan in bytes (a whole file) page by page; the German problem
// when it cannot be read as a scan, else an empty string.
QString readScanPages(const QByteArray &bytes, const ScanPages &pages);

} // namespace Page
