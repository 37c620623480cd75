// A scan or a photo of a printed page, read for its QR codes: an image
// (PNG, JPEG, TIFF, every picture of a TIFF) or a PDF.
//
// The reading runs in a child process, the scan reader belegwerk-scan
// (scan_main.cpp, installed in lib/belegwerk/ beside the program's bin/):
// a QR reader's work grows with the marks a picture holds and cannot be
// interrupted, so a picture made to keep it busy must cost no more than the
// bound, and "Abbrechen" or a signal must end it at once. The child also
// keeps the image and PDF libraries out of the programs, and a crash or an
// exhausted memory out of them. Its time is bounded per scan (all pages
// together; the kernel's limit of processor time, so that a loaded machine
// does not cut short a read that would succeed), its memory by an
// address-space limit.
#pragma once

#include "page/PrintedRows.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Page {

// Scans are a few megabytes; a larger file is not read.
inline constexpr qint64 MaxScanSize = qint64(256) << 20;

// Whether head, the first bytes of a file, begins a PNG, JPEG or TIFF image
// or a PDF.
bool isScan(const QByteArray &head);

struct ScanLimits
{
    // The reader's processor time for the whole scan, however many pages it
    // has: on a machine that is not busy with other work, its time on the
    // clock. The clock's own bound is four times as long, for a reader that
    // waits instead of working (a machine loaded by other programs gives it
    // less than its share).
    int seconds = 15;
    // The child's address space (not applied in builds with a sanitizer,
    // which reserves far more address space than it uses).
    qint64 memoryBytes = qint64(3) << 30;
    // The scan reader to start; empty: the one installed beside the running
    // program (scanHelper()).
    QByteArray helper = {};
};

// The scan reader beside the running program: <its folder>/../lib/belegwerk/
// belegwerk-scan. The build tree has the same layout.
QByteArray scanHelper();

// Ends a read going on, from any thread, at once; a read started after stop()
// ends at once too.
class ScanStop
{
public:
    ScanStop();
    ~ScanStop();
    ScanStop(const ScanStop &) = delete;
    ScanStop &operator=(const ScanStop &) = delete;

    void stop() const;
    int descriptor() const { return m_fd; }

private:
    int m_fd;
};

struct ScanCodes
{
    enum class End {
        Read,      // every page was searched: texts holds what was found
        Problem,   // the file cannot be read as a scan: see problem
        TimedOut,  // the bound ended the search
        Cancelled, // ended through a ScanStop
    };
    End end = End::Read;
    QList<QByteArray> texts; // the codes' texts, each once, in the order found
    // For each of texts, the digest rows printed above that code, read by
    // OCR for codes of our sheets (on the first page where they were found);
    // not found for other codes.
    QList<PrintedRows> printed;
    QString problem;         // German, when End::Problem
};

// Reads the file at nativePath (the file system's bytes of its name), opened
// without blocking, in the scan reader and collects the texts of the QR
// codes on all its pages. Blocks until the child has ended.
ScanCodes readScan(const QByteArray &nativePath, const ScanLimits &limits = {}, const ScanStop *stop = nullptr);

} // namespace Page
