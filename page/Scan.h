// A scan or a photo of a printed page, read for its QR codes: an image
// (PNG, JPEG, TIFF, every picture of a TIFF) or a PDF, every page of which is
// rendered at ScanDpi.
#pragma once

#include "page/PrintedRows.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Page {

inline constexpr int ScanDpi = 300;
// Scans are a few megabytes; a larger file is not read.
inline constexpr qint64 MaxScanSize = qint64(256) << 20;

// Whether head, the first bytes of a file, begins a PNG, JPEG or TIFF image
// or a PDF.
bool isScan(const QByteArray &head);

struct ScanCodes
{
    QList<QByteArray> texts; // the codes' texts, each once, in the order found
    // For each of texts, the digest rows printed above that code, read by
    // OCR for codes of our sheets (on the first page where they could be
    // told); not found for other codes.
    QList<PrintedRows> printed;
    QString problem;         // German, when the file could not be read as a scan
};

// Reads the file at nativePath (the file system's bytes of its name), opened
// without blocking, and looks for QR codes on every page.
ScanCodes readScan(const QByteArray &nativePath);

} // namespace Page
