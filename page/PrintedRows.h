// The printed digest rows of a sheet's page, read from a scan or photo by
// OCR (Tesseract), so that the check can hold the QR code's values against
// the text the witnesses signed.
//
// The code stands under the text, its left edge where the text's
// indentation ends, and its corners tell how the page lies in the image
// (turned, scaled). The page is straightened by them, the lines of text
// above the code are found by their ink, and the middle part's ten lines
// (five labels, each followed by its value) are told by their widths: the
// values are 32, 40, 48, 64 and 64 characters long, the labels seven. Only
// those ten lines are read, each on its own, with only the characters its
// row can hold; then the date line and the file name's lines above them,
// with any character.
#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>

class QImage;

namespace Page {

// The corners of a QR code in an image, in the code's own orientation (its
// top left is the corner of the finder pattern that is neither right nor
// below), without the quiet zone.
struct CodeCorners
{
    QPointF topLeft, topRight, bottomRight, bottomLeft;
};

// The five rows as read, in the sheet's order (Sheet::Rows). found is
// false when the rows could not be told on the image; labels and values are
// then empty.
struct PrintedRows
{
    bool found = false;
    std::array<QString, 5> labels; // the label's letters and digits, without spaces and colon
    std::array<QString, 5> values;
    // Tesseract's confidence in each value as read, 0 to 100.
    std::array<int, 5> confidence{};
    // The lines of the file name (more than one where a long name wraps)
    // and the date line above the rows, as read with every character
    // allowed, label and all; empty where they could not be told apart.
    QStringList nameLines;
    QString stampLine;
    int nameConfidence = 0; // the least of its lines'
    int stampConfidence = 0;

    friend bool operator==(const PrintedRows &, const PrintedRows &) = default;
};

// Reads the printed rows above the code at code on image.
PrintedRows readPrintedRows(const QImage &image, const CodeCorners &code);

} // namespace Page
