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
    QImage inside; // 255 where the image lies, 0 where it does not reach
    int codeLeft = 0;
    double codeSide = 0;
};

// The greys of paper and print: the median grey (most of a page is paper)
// and the darkest hundredth. Noise of a scan spreads the paper's grey, but
// rarely halfway to the print.
struct Greys
{
    int print = 0, paper = 255;
    // The ink threshold share of the way from print to paper: halfway
    // usually; the lines of a blurred photo, whose blur fills the gaps
    // between them, part at a third.
    int threshold(double share) const { return print + int(share * (paper - print)); }
};

Greys greysOf(const QImage &grey)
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
    return {percentile(0.01), percentile(0.5)};
}


// The page with its paper made white: each pixel divided by the paper's grey
// around it. Light that falls off across a photographed page leaves the
// paper near the code darker than the print far above it; no one threshold
// then tells print from paper. The paper's grey is the lightest pixel of
// blocks a few lines of text high (each holds some paper), taken as the
// lightest of its neighbours too and spread smoothly between their centres.
void flatten(QImage &grey, const QImage &inside, int block)
{
    block = std::max(8, block);
    const int columns = (grey.width() + block - 1) / block;
    const int rows = (grey.height() + block - 1) / block;
    std::vector<int> lightest(std::size_t(columns) * std::size_t(rows), 0);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        const uchar *in = inside.constScanLine(y);
        int *blocks = lightest.data() + std::size_t(y / block) * std::size_t(columns);
        for (int x = 0; x < grey.width(); ++x)
            if (in[x])
                blocks[x / block] = std::max(blocks[x / block], int(line[x]));
    }
    std::vector<int> paper(lightest.size());
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx) {
            int light = 0;
            for (int dy = std::max(0, by - 1); dy <= std::min(rows - 1, by + 1); ++dy)
                for (int dx = std::max(0, bx - 1); dx <= std::min(columns - 1, bx + 1); ++dx)
                    light = std::max(light, lightest[std::size_t(dy) * std::size_t(columns) + std::size_t(dx)]);
            // A block of print alone, or of nothing, is left as it is.
            paper[std::size_t(by) * std::size_t(columns) + std::size_t(bx)] = std::max(light, 64);
        }
    const auto at = [&](int bx, int by) {
        return double(paper[std::size_t(std::clamp(by, 0, rows - 1)) * std::size_t(columns)
                            + std::size_t(std::clamp(bx, 0, columns - 1))]);
    };
    std::vector<double> across(std::size_t(grey.width()));
    for (int y = 0; y < grey.height(); ++y) {
        const double fy = (y + 0.5) / block - 0.5;
        const int by = int(std::floor(fy));
        const double wy = fy - by;
        uchar *line = grey.scanLine(y);
        const uchar *in = inside.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            if (!in[x]) {
                line[x] = 255;
                continue;
            }
            const double fx = (x + 0.5) / block - 0.5;
            const int bx = int(std::floor(fx));
            const double wx = fx - bx;
            const double light = (1 - wy) * ((1 - wx) * at(bx, by) + wx * at(bx + 1, by))
                + wy * ((1 - wx) * at(bx, by + 1) + wx * at(bx + 1, by + 1));
            line[x] = uchar(std::min(255.0, line[x] * 255.0 / light));
        }
    }
}

// How far the lines of text above the code lean, in degrees (positive: they
// fall to the right), found as the slant at which the rows of ink are
// sharpest: where they line up with the text, few rows hold much ink and
// the sum of the squares of the rows' ink is largest. A page photographed at
// an angle leans differently from its code; so does a code placed a little
// askew on a scanner.
double textLean(const QImage &grey, int fromColumn, int threshold)
{
    std::vector<QPoint> ink;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = fromColumn + 1; x < grey.width(); ++x)
            if (row[x] < threshold && row[x - 1] < threshold)
                ink.emplace_back(x - fromColumn, y);
    }
    double best = 0;
    double bestScore = -1;
    std::vector<int> perRow(std::size_t(grey.height()) * 2);
    for (int step = -40; step <= 40; ++step) {
        const double degrees = step / 5.0;
        const double slope = std::tan(degrees * M_PI / 180);
        std::fill(perRow.begin(), perRow.end(), 0);
        for (const QPoint &p : ink) {
            const int row = int(std::lround(p.y() - p.x() * slope)) + grey.height() / 2;
            if (row >= 0 && row < int(perRow.size()))
                ++perRow[std::size_t(row)];
        }
        double score = 0;
        for (const int count : perRow)
            score += double(count) * count;
        if (score > bestScore + 1e-9 * score) {
            bestScore = score;
            best = degrees;
        }
    }
    return best;
}

// grey with each column moved up by its distance from fromColumn times the
// slope of degrees (down where they are negative): a line of text that still
// leans a little made level. For such small slants a shear is a turn, and it
// needs no smoothing.
QImage sheared(const QImage &grey, int fromColumn, double degrees)
{
    const double slope = std::tan(degrees * M_PI / 180);
    QImage out(grey.size(), QImage::Format_Grayscale8);
    std::vector<int> shift(std::size_t(grey.width()));
    for (int x = 0; x < grey.width(); ++x)
        shift[std::size_t(x)] = int(std::lround((x - fromColumn) * slope));
    const uchar *bits = grey.constBits();
    const qsizetype stride = grey.bytesPerLine();
    for (int y = 0; y < grey.height(); ++y) {
        uchar *row = out.scanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            const int from = y + shift[std::size_t(x)];
            row[x] = from >= 0 && from < grey.height() ? bits[from * stride + x] : 255;
        }
    }
    return out;
}

// grey levelled by the lean of its own text right of fromColumn.
QImage levelled(const QImage &grey, int fromColumn, int threshold)
{
    const double lean = textLean(grey, fromColumn, threshold);
    return lean != 0 ? sheared(grey, fromColumn, lean) : grey;
}

std::optional<Straightened> straighten(const QImage &image, const CodeCorners &code, double lean = 0)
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

    // The text's own lean, turned out around the code's top left corner.
    if (lean != 0)
        toStraight *= QTransform().translate(margin, height).rotate(-lean).translate(-margin, -height);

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
    out.inside = QImage(width, height, QImage::Format_Grayscale8);
    out.inside.fill(0);
    painter.begin(&out.inside);
    painter.setTransform(toStraight);
    painter.fillRect(image.rect(), Qt::white);
    painter.end();
    return out;
}

// The line's ink from left to right: columns with ink in two of its rows or
// more, right of fromColumn.
void measureWidth(const QImage &grey, TextLine &line, int fromColumn, int threshold)
{
    const int width = grey.width();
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

    for (TextLine &line : joined)
        measureWidth(grey, line, fromColumn, threshold);
    std::erase_if(joined, [](const TextLine &line) { return line.right <= line.left; });
    return joined;
}

// Lines told by the line spacing pitch: pieces of one line (parted where a
// thin row of ink runs through the letters) joined while they fit in one
// line's height, and lines that blur into one block parted: a block some n
// lines high n - 1 times, each at the row of least ink near where the
// spacing puts a parting.
std::vector<TextLine> toldBySpacing(const QImage &grey, const std::vector<TextLine> &lines, double pitch, int fromColumn,
                                    int threshold)
{
    std::vector<TextLine> joined;
    for (const TextLine &line : lines) {
        if (!joined.empty() && line.bottom - joined.back().top < pitch)
            joined.back().bottom = line.bottom;
        else
            joined.push_back(line);
    }
    std::vector<TextLine> parted;
    for (const TextLine &line : joined) {
        const int count = int(std::lround(double(line.bottom - line.top) / pitch));
        if (count < 2) {
            parted.push_back(line);
            continue;
        }
        std::vector<int> inkPerRow(std::size_t(line.bottom - line.top), 0);
        for (int y = line.top; y < line.bottom; ++y) {
            const uchar *row = grey.constScanLine(y);
            for (int x = fromColumn; x < grey.width(); ++x)
                inkPerRow[std::size_t(y - line.top)] += row[x] < threshold;
        }
        int top = line.top;
        for (int k = 1; k < count; ++k) {
            const int expected = line.bottom - int(std::lround((count - k) * pitch));
            int least = std::clamp(expected, top + 1, line.bottom - 1);
            const int from = std::max(top + 1, expected - int(pitch / 3));
            const int to = std::min(line.bottom - 1, expected + int(pitch / 3));
            for (int y = from; y <= to; ++y)
                if (inkPerRow[std::size_t(y - line.top)] < inkPerRow[std::size_t(least - line.top)])
                    least = y;
            parted.push_back({top, least, 0, 0});
            top = least + 1;
        }
        parted.push_back({top, line.bottom, 0, 0});
    }
    for (TextLine &line : parted)
        measureWidth(grey, line, fromColumn, threshold);
    std::erase_if(parted, [](const TextLine &line) { return line.right <= line.left; });
    return parted;
}

bool near(double value, double expected, double tolerance)
{
    return std::abs(value - expected) <= tolerance * expected;
}

// The line spacing of the digest rows starting at lines[first], from the
// labels (short, so they stand level even where the long values still lean
// a little): three lines from one label to the next, a value and an empty
// line between.
double linePitch(const std::vector<TextLine> &lines, std::size_t first)
{
    const std::size_t last = first + 2 * (Sheet::Rows.size() - 1);
    return double(lines[last].top - lines[first].top) / (3 * (Sheet::Rows.size() - 1));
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
        const double pitch = linePitch(lines, first);
        bool fits = pitch > advance;
        for (std::size_t i = 0; fits && i < Sheet::Rows.size(); ++i) {
            // A page photographed at an angle is narrower further up.
            fits = near(value(i).width(), Sheet::Rows[i].digits * advance, 0.12)
                && near(label(i).width(), 6.5 * advance, 0.2)
                // Both start at the indentation, where the code starts (on
                // a photo at an angle, near there).
                && std::abs(label(i).left - codeLeft) < 4 * advance
                && std::abs(value(i).left - label(i).left) < 1.5 * advance
                && std::abs(label(i).top - label(0).top - 3 * double(i) * pitch) < 0.4 * pitch
                && near(value(i).top - label(i).top, pitch, 0.4);
        }
        if (fits)
            return first;
    }
    return std::nullopt;
}

// The line cut out of the straightened image with a white border, made
// level (a long line of a photo at an angle may still lean a little where
// the page's lean was taken from its other lines) and scaled so that its
// letters are some 30 pixels high, as Tesseract reads best.
QImage cut(const QImage &grey, const TextLine &line, int threshold)
{
    const int height = line.bottom - line.top;
    const QRect box(line.left - height / 2, line.top - height / 3, line.width() + height, height + 2 * (height / 3));
    QImage piece(box.size(), QImage::Format_Grayscale8);
    piece.fill(255);
    QPainter painter(&piece);
    painter.drawImage(QPoint(0, 0), grey, box);
    painter.end();
    piece = levelled(piece, 0, threshold);
    // The rows the letters fill now (the run of rows with the most ink; a
    // neighbouring line's edge may show above or below), and a third of
    // that white above and below.
    int top = 0;
    int bottom = 0;
    qint64 most = 0;
    for (int y = 0, runTop = 0, runInk = 0; y <= piece.height(); ++y) {
        int ink = 0;
        if (y < piece.height()) {
            const uchar *row = piece.constScanLine(y);
            for (int x = 1; x < piece.width(); ++x)
                ink += row[x] < threshold && row[x - 1] < threshold;
        }
        if (ink >= 2) {
            if (runInk == 0)
                runTop = y;
            runInk += ink;
        } else if (runInk > 0) {
            if (runInk > most) {
                most = runInk;
                top = runTop;
                bottom = y;
            }
            runInk = 0;
        }
    }
    if (bottom - top >= 4 && bottom - top < height) {
        const int letters = bottom - top;
        piece = piece.copy(0, top - letters / 3, piece.width(), letters + 2 * (letters / 3));
    }
    const double scale = 30.0 / std::max(4, std::min(height, bottom - top));
    return piece.scaled(std::max(1, int(piece.width() * scale)), std::max(1, int(piece.height() * scale)),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The date line and the file name's lines above the digest rows starting at
// lines[first]: the date line an empty line above the first label, the
// name's lines right above it, a line apart each, up to the empty line under
// the first fixed block. A long name's lines are wider than the digest rows
// and part only where they lie level, so the band above the rows is levelled
// by its own lean and cut into lines anew.
struct NameAndStamp
{
    QImage grey;                  // the band, levelled
    std::vector<TextLine> lines;  // in it: the name's lines, then the date line
};

std::optional<NameAndStamp> nameAndStampLines(const QImage &grey, const std::vector<TextLine> &lines,
                                              std::size_t first, int fromColumn, int threshold)
{
    // A name of 255 bytes wraps into a few lines; more are not ours.
    constexpr int MostNameLines = 8;
    const double pitch = linePitch(lines, first);
    const double advance = double(lines[first + 2 * Sheet::Rows.size() - 1].width()) / Sheet::Rows.back().digits;
    const int labels = lines[first].top;
    const int bandTop = std::max(0, labels - int((3 + MostNameLines) * pitch));
    const int bandBottom = labels - int(pitch / 2);
    if (bandBottom - bandTop < 3 * pitch)
        return std::nullopt;
    NameAndStamp out;
    out.grey = grey.copy(0, bandTop, grey.width(), bandBottom - bandTop);
    out.grey = levelled(out.grey, fromColumn, threshold);
    const std::vector<TextLine> band =
        toldBySpacing(out.grey, textLines(out.grey, fromColumn, threshold), pitch, fromColumn, threshold);
    const auto apart = [&](const TextLine &upper, const TextLine &lower, double spacing) {
        return std::abs(lower.top - upper.top - spacing * pitch) < 0.4 * pitch;
    };
    // The date line is 57 characters wide, as long as a 64-digit value
    // less 7, two lines above the first label.
    if (band.empty() || std::abs(labels - bandTop - band.back().top - 2 * pitch) > 0.6 * pitch
        || !near(band.back().width(), 57 * advance, 0.12))
        return std::nullopt;
    std::size_t firstName = band.size() - 1;
    while (firstName > 0 && band.size() - firstName <= std::size_t(MostNameLines)
           && apart(band[firstName - 1], band[firstName], 1))
        --firstName;
    // The name starts where the date line starts.
    if (firstName == band.size() - 1 || band.size() - firstName > std::size_t(MostNameLines) + 1
        || std::abs(band[firstName].left - band.back().left) > 1.5 * advance)
        return std::nullopt;
    out.lines.assign(band.begin() + std::ptrdiff_t(firstName), band.end());
    return out;
}

// How much more or less than the page the digest rows may lean, in steps.
constexpr double ExtraLeanStep = 0.25;
constexpr int MaxExtraLean = 16;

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

    // The text on one line, of the characters in allowed only (any where
    // allowed is empty), and the confidence in it (0 to 100). Blanks are
    // dropped, or only trimmed where keepSpaces.
    QString read(const QImage &line, const char *allowed, int *confidence = nullptr, bool keepSpaces = false)
    {
        m_api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        // An empty list allows every character.
        m_api.SetVariable("tessedit_char_whitelist", allowed);
        m_api.SetImage(line.constBits(), line.width(), line.height(), 1, int(line.bytesPerLine()));
        m_api.SetSourceResolution(300);
        const std::unique_ptr<char[]> text(m_api.GetUTF8Text());
        QString read = text ? QString::fromUtf8(text.get()) : QString();
        read = keepSpaces ? read.trimmed() : read.remove(QRegularExpression(QStringLiteral("\\s")));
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
    std::optional<Straightened> page = straighten(image, code);
    if (!page)
        return rows;
    const int block = int(page->codeSide / 5);
    flatten(page->grey, page->inside, block);
    const int fromColumn = page->codeLeft - int(page->codeSide / 10);
    Greys greys = greysOf(page->grey);
    // A small lean is left to the search for the rows below.
    if (const double lean = textLean(page->grey, fromColumn, greys.threshold(0.5)); std::abs(lean) > 1) {
        page = straighten(image, code, lean);
        flatten(page->grey, page->inside, block);
        greys = greysOf(page->grey);
    }
    // The page's lean is that of most of its text; a photo's perspective
    // leans the digest rows a little more or less than the rest, so their
    // rows are looked for at the lean that tells them apart, nearest first.
    std::vector<TextLine> lines;
    std::optional<std::size_t> first;
    QImage grey = page->grey;
    int threshold = 0;
    for (int step = 0; !first && step <= 2 * MaxExtraLean; ++step) {
        const double degrees = ExtraLeanStep * ((step + 1) / 2) * (step % 2 ? 1 : -1);
        grey = step > 0 ? sheared(page->grey, fromColumn, degrees) : page->grey;
        for (const double share : {0.5, 1.0 / 3}) {
            threshold = greys.threshold(share);
            lines = textLines(grey, fromColumn, threshold);
            first = digestRows(lines, page->codeLeft);
            if (first)
                break;
        }
    }
    if (!first)
        return rows;

    Reader reader;
    if (!reader.start())
        return rows;
    rows.found = true;
    for (std::size_t i = 0; i < Sheet::Rows.size(); ++i) {
        const Sheet::Row &row = Sheet::Rows[i];
        rows.labels[i] = reader.read(cut(grey, lines[*first + 2 * i], threshold), "MDSHATigerHavl0123456789:");
        rows.labels[i].remove(QLatin1Char(':'));
        rows.values[i] = reader.read(cut(grey, lines[*first + 2 * i + 1], threshold),
                                     row.letters == Sheet::Letters::Lower ? "0123456789abcdef" : "0123456789ABCDEF",
                                     &rows.confidence[i]);
    }
    // The name as the page shows it, with any character a name may hold,
    // and the date line.
    if (const std::optional<NameAndStamp> above = nameAndStampLines(grey, lines, *first, fromColumn, threshold)) {
        rows.stampLine = reader.read(cut(above->grey, above->lines.back(), threshold), "", &rows.stampConfidence, true);
        rows.nameConfidence = 100;
        for (std::size_t i = 0; i + 1 < above->lines.size(); ++i) {
            int confidence = 0;
            rows.nameLines << reader.read(cut(above->grey, above->lines[i], threshold), "", &confidence, true);
            rows.nameConfidence = std::min(rows.nameConfidence, confidence);
        }
    }
    return rows;
}

} // namespace Page
