#include "page/PrintedRows.h"

#include "sheet/Sheet.h"

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPolygonF>
#include <QRegularExpression>
#include <QTransform>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Page {

namespace {

// A line of text found above the code, in pixels of the straightened image.
struct TextLine
{
    int top = 0, bottom = 0; // rows with ink, bottom exclusive
    int left = 0, right = 0; // columns with ink, right exclusive
    double centre() const { return (top + bottom) / 2.0; }
    int width() const { return right - left; }
};

// The straightened part of the page above the code: the code's top left
// corner at (margin, height), its top edge along the x axis, one pixel of the
// image a pixel here.
struct Straightened
{
    QImage grey;
    int codeLeft = 0;
    double codeSide = 0;
};

// The ink threshold between paper and print: halfway between the paper (the
// median grey, as most of a page is paper) and the print (the darkest
// hundredth). Noise of a scan spreads the paper's grey, but rarely halfway.
int inkThreshold(const QImage &grey)
{
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++histogram[row[x]];
    }
    const qint64 total = qint64(grey.width()) * grey.height();
    const auto percentile = [&](double share) {
        qint64 seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += histogram[std::size_t(v)];
            if (double(seen) >= share * double(total))
                return v;
        }
        return 255;
    };
    return (percentile(0.01) + percentile(0.5)) / 2;
}

std::optional<Straightened> straighten(const QImage &image, const CodeCorners &code)
{
    const QLineF top(code.topLeft, code.topRight);
    const QLineF side(code.topLeft, code.bottomLeft);
    const double codeSide = (top.length() + side.length()) / 2;
    if (codeSide < 20)
        return std::nullopt;
    // The text is some four code sides wide at most (a 64-digit row at 6
    // points beside a code of the smallest modules is less) and stands above
    // the code; nothing of the page lies further than the image's diagonal.
    const double diagonal = std::hypot(image.width(), image.height());
    const int margin = int(codeSide / 2);
    const int width = int(std::min(diagonal, codeSide * 8)) + margin;
    const int height = int(std::min(diagonal, codeSide * 12));

    // Image to straightened: the code's top edge turned onto the x axis with
    // its top left at (margin, height). Only a page photographed at an angle,
    // whose code's opposite sides differ in length by more than a few per
    // cent, has its code's corners taken to a square instead: the corners
    // are a pixel or so off, and taken literally on a flat scan they would
    // bend the rows far above the code more than the page is bent.
    QTransform toStraight;
    const QPolygonF corners{code.topLeft, code.topRight, code.bottomRight, code.bottomLeft};
    const QPolygonF square{QPointF(margin, height), QPointF(margin + codeSide, height),
                           QPointF(margin + codeSide, height + codeSide), QPointF(margin, height + codeSide)};
    const auto unequal = [](double a, double b) { return std::abs(a - b) > 0.04 * std::max(a, b); };
    const bool atAnAngle = unequal(QLineF(code.topLeft, code.topRight).length(),
                                   QLineF(code.bottomLeft, code.bottomRight).length())
        || unequal(QLineF(code.topLeft, code.bottomLeft).length(), QLineF(code.topRight, code.bottomRight).length());
    if (!atAnAngle || !QTransform::quadToQuad(corners, square, toStraight)) {
        const double angle = std::atan2(code.topRight.y() - code.topLeft.y(), code.topRight.x() - code.topLeft.x());
        toStraight.reset();
        toStraight.translate(margin, height);
        toStraight.rotateRadians(-angle);
        toStraight.translate(-code.topLeft.x(), -code.topLeft.y());
    }

    Straightened out;
    out.codeLeft = margin;
    out.codeSide = codeSide;
    out.grey = QImage(width, height, QImage::Format_Grayscale8);
    out.grey.fill(255);
    QPainter painter(&out.grey);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(toStraight);
    painter.drawImage(0, 0, image.convertToFormat(QImage::Format_Grayscale8));
    painter.end();
    return out;
}

// The lines of text in the straightened image, top to bottom: runs of rows
// with ink right of the code's left edge (less a little).
std::vector<TextLine> textLines(const QImage &grey, int fromColumn, int threshold)
{
    const int width = grey.width();
    const int height = grey.height();
    std::vector<int> inkPerRow(std::size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const uchar *row = grey.constScanLine(y);
        // Ink in two neighbouring pixels: a speck of noise is mostly one.
        int ink = 0;
        for (int x = fromColumn + 1; x < width; ++x)
            ink += row[x] < threshold && row[x - 1] < threshold;
        inkPerRow[std::size_t(y)] = ink;
    }
    // A row of text has ink in many columns; noise in a few.
    const int minInk = std::max(3, (width - fromColumn) / 400);
    std::vector<TextLine> lines;
    for (int y = 0; y < height;) {
        if (inkPerRow[std::size_t(y)] < minInk) {
            ++y;
            continue;
        }
        TextLine line;
        line.top = y;
        while (y < height && inkPerRow[std::size_t(y)] >= minInk)
            ++y;
        line.bottom = y;
        lines.push_back(line);
    }
    // Pieces of one line split by rows of little ink (the bar of a T over
    // its stem, the dot of an i, a light print) are joined; specks of noise
    // go. Lines of text lie further apart than a fifth of the usual height.
    std::vector<int> heights;
    for (const TextLine &line : lines)
        heights.push_back(line.bottom - line.top);
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
    const int gap = heights.empty() ? 2 : std::max(2, heights[heights.size() / 2] / 5);
    std::vector<TextLine> joined;
    for (const TextLine &line : lines) {
        if (!joined.empty() && line.top - joined.back().bottom <= gap)
            joined.back().bottom = line.bottom;
        else
            joined.push_back(line);
    }
    std::erase_if(joined, [](const TextLine &line) { return line.bottom - line.top < 4; });

    // Two lines that blur joined into one (a label over its value on a
    // soft 150 dpi photo) are parted at their row of least ink.
    std::vector<TextLine> parted;
    const int usual = heights.empty() ? 0 : heights[heights.size() / 2];
    for (const TextLine &line : joined) {
        if (usual < 4 || line.bottom - line.top < usual * 8 / 5 || line.bottom - line.top > usual * 3) {
            parted.push_back(line);
            continue;
        }
        int least = line.top + usual / 2;
        for (int y = least; y < line.bottom - usual / 2; ++y)
            if (inkPerRow[std::size_t(y)] < inkPerRow[std::size_t(least)])
                least = y;
        parted.push_back({line.top, least, 0, 0});
        parted.push_back({least + 1, line.bottom, 0, 0});
    }
    joined = std::move(parted);

    // Their ink from left to right: columns with ink in two rows or more.
    for (TextLine &line : joined) {
        std::vector<int> inkPerColumn(std::size_t(width), 0);
        for (int y = line.top; y < line.bottom; ++y) {
            const uchar *row = grey.constScanLine(y);
            for (int x = fromColumn; x < width; ++x)
                inkPerColumn[std::size_t(x)] += row[x] < threshold;
        }
        line.left = width;
        line.right = fromColumn;
        for (int x = fromColumn; x < width; ++x)
            if (inkPerColumn[std::size_t(x)] >= 2) {
                line.left = std::min(line.left, x);
                line.right = x + 1;
            }
    }
    std::erase_if(joined, [](const TextLine &line) { return line.right <= line.left; });
    return joined;
}

bool near(double value, double expected, double tolerance)
{
    return std::abs(value - expected) <= tolerance * expected;
}

// The middle part's ten lines among lines: the last run of ten lines (the
// one nearest the code) whose widths and spacing are those of five labels
// and their values. Index of its first line, or nullopt.
std::optional<std::size_t> digestRows(const std::vector<TextLine> &lines, int codeLeft)
{
    constexpr std::size_t Count = 2 * Sheet::Rows.size();
    if (lines.size() < Count)
        return std::nullopt;
    for (std::size_t first = lines.size() - Count + 1; first-- > 0;) {
        const auto label = [&](std::size_t i) { return lines[first + 2 * i]; };
        const auto value = [&](std::size_t i) { return lines[first + 2 * i + 1]; };
        // One character's advance, from the last row, 64 digits.
        const double advance = double(value(Sheet::Rows.size() - 1).width()) / Sheet::Rows.back().digits;
        if (advance < 3)
            continue;
        const double pitch = value(0).centre() - label(0).centre();
        bool fits = pitch > advance;
        for (std::size_t i = 0; fits && i < Sheet::Rows.size(); ++i) {
            fits = near(value(i).width(), Sheet::Rows[i].digits * advance, 0.08)
                && near(label(i).width(), 6.5 * advance, 0.2)
                // Both start at the indentation, where the code starts.
                && std::abs(value(i).left - codeLeft) < 2 * advance && std::abs(label(i).left - codeLeft) < 2 * advance
                && near(value(i).centre() - label(i).centre(), pitch, 0.25)
                // An empty line between one row's value and the next label.
                && (i == 0 || near(label(i).centre() - value(i - 1).centre(), 2 * pitch, 0.25));
        }
        if (fits)
            return first;
    }
    return std::nullopt;
}

// The line cut out of the straightened image with a white border, scaled so
// that its letters are some 30 pixels high, as Tesseract reads best.
QImage cut(const QImage &grey, const TextLine &line)
{
    const int height = line.bottom - line.top;
    const QRect box(line.left - height / 2, line.top - height / 3, line.width() + height, height + 2 * (height / 3));
    QImage piece(box.size(), QImage::Format_Grayscale8);
    piece.fill(255);
    QPainter painter(&piece);
    painter.drawImage(QPoint(0, 0), grey, box);
    painter.end();
    const double scale = 30.0 / height;
    return piece.scaled(std::max(1, int(piece.width() * scale)), std::max(1, int(piece.height() * scale)),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

class Reader
{
public:
    bool start()
    {
        // No dictionaries: a row holds no words.
        const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg", "debug_file"};
        const std::vector<std::string> values{"0", "0", "/dev/null"};
        return m_api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) == 0;
    }

    ~Reader() { m_api.End(); }

    // The text on one line, of the characters in allowed only, and the
    // confidence in it (0 to 100).
    QString read(const QImage &line, const char *allowed, int *confidence = nullptr)
    {
        m_api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        m_api.SetVariable("tessedit_char_whitelist", allowed);
        m_api.SetImage(line.constBits(), line.width(), line.height(), 1, int(line.bytesPerLine()));
        m_api.SetSourceResolution(300);
        const std::unique_ptr<char[]> text(m_api.GetUTF8Text());
        QString read = text ? QString::fromUtf8(text.get()) : QString();
        read.remove(QRegularExpression(QStringLiteral("\\s")));
        if (confidence) {
            // The mean of the characters' confidences.
            double sum = 0;
            int count = 0;
            const std::unique_ptr<tesseract::ResultIterator> it(m_api.GetIterator());
            if (it) {
                do {
                    sum += it->Confidence(tesseract::RIL_SYMBOL);
                    ++count;
                } while (it->Next(tesseract::RIL_SYMBOL));
            }
            *confidence = count > 0 ? int(sum / count) : 0;
        }
        return read;
    }

private:
    tesseract::TessBaseAPI m_api;
};

} // namespace

PrintedRows readPrintedRows(const QImage &image, const CodeCorners &code)
{
    PrintedRows rows;
    const std::optional<Straightened> page = straighten(image, code);
    if (!page)
        return rows;
    const int threshold = inkThreshold(page->grey);
    const std::vector<TextLine> lines = textLines(page->grey, page->codeLeft - int(page->codeSide / 10), threshold);
    const std::optional<std::size_t> first = digestRows(lines, page->codeLeft);
    if (!first)
        return rows;

    Reader reader;
    if (!reader.start())
        return rows;
    rows.found = true;
    for (std::size_t i = 0; i < Sheet::Rows.size(); ++i) {
        const Sheet::Row &row = Sheet::Rows[i];
        rows.labels[i] = reader.read(cut(page->grey, lines[*first + 2 * i]), "MDSHATigerHavl0123456789:");
        rows.labels[i].remove(QLatin1Char(':'));
        rows.values[i] = reader.read(cut(page->grey, lines[*first + 2 * i + 1]),
                                     row.letters == Sheet::Letters::Lower ? "0123456789abcdef" : "0123456789ABCDEF",
                                     &rows.confidence[i]);
    }
    return rows;
}

} // namespace Page
