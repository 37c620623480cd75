#include "page/ArchiveReport.h"

#include "page/SheetPrint.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>

#include <array>

namespace ArchiveReport {

namespace {

QFont textFont(double points, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"), 1);
    f.setPointSizeF(points);
    f.setStyleHint(QFont::SansSerif);
    f.setBold(bold);
    return f;
}

const QStringList Head{QStringLiteral("Ergebnis"), QStringLiteral("Beleg"), QStringLiteral("Datei oder Grund"),
                       QStringLiteral("Zeitstempel")};
// Shares of the page's width for the four columns.
constexpr std::array<double, 4> Shares{0.14, 0.36, 0.36, 0.14};
constexpr int Flags = Qt::AlignLeft | Qt::AlignTop;

// Words wrap between words; a path, which has no spaces, wherever it must.
int wrapOf(const QString &text)
{
    return Flags | (text.contains(QLatin1Char(' ')) ? Qt::TextWordWrap : Qt::TextWrapAnywhere);
}

struct Measure
{
    QPagedPaintDevice &device;
    double width;  // of the page's paint area
    double height; // of the page's paint area
    double gap;    // between columns and rows

    double columnWidth(int column) const { return width * Shares[column] - gap; }
    double columnLeft(int column) const
    {
        double left = 0;
        for (int i = 0; i < column; ++i)
            left += width * Shares[i];
        return left;
    }
    double textHeight(const QFont &font, const QString &text, double w) const
    {
        return QFontMetricsF(font, &device).boundingRect(QRectF(0, 0, w, 1e9), wrapOf(text), text).height();
    }
    double rowHeight(const QFont &font, const QStringList &cells) const
    {
        double h = 0;
        for (int i = 0; i < 4 && i < cells.size(); ++i)
            h = std::max(h, textHeight(font, cells[i], columnWidth(i)));
        return h + gap;
    }
};

// The rows on each page, as [first, end) of content.rows.
std::vector<std::pair<std::size_t, std::size_t>> pages(const Measure &m, const Content &content, double firstTop,
                                                       double headHeight, double footHeight, double closingHeight)
{
    std::vector<std::pair<std::size_t, std::size_t>> result;
    std::size_t row = 0;
    double top = firstTop;
    do {
        const std::size_t first = row;
        double y = top + headHeight;
        while (row < content.rows.size()) {
            const double h = m.rowHeight(textFont(8, content.marked[row]), content.rows[row]);
            if (y + h > m.height - footHeight && row > first)
                break;
            y += h;
            ++row;
        }
        result.emplace_back(first, row);
        top = 0;
        // The counts and the signature stand after the last row, on a page of
        // their own when they do not fit below it.
        if (row == content.rows.size() && y + closingHeight > m.height - footHeight)
            result.emplace_back(row, row);
    } while (row < content.rows.size());
    return result;
}

} // namespace

bool print(QPagedPaintDevice &device, const Content &content)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const QRectF area = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const double mm = device.logicalDpiY() / 25.4;
    const Measure m{device, area.width(), area.height(), 1.5 * mm};

    const QFont title = textFont(14, true);
    const QFont normal = textFont(9);
    const QFont head = textFont(8, true);
    const QFontMetricsF normalMetrics(normal, &device);
    const QStringList intro{
        QStringLiteral("Ordner: %1").arg(content.folder),
        QStringLiteral("Geprüft am %1 um %2 Uhr").arg(content.checkedAt.toString(QStringLiteral("dd.MM.yyyy")),
                                                     content.checkedAt.toString(QStringLiteral("HH:mm:ss"))),
    };
    const QString titleText = QStringLiteral("Prüfbericht des Archivs");
    double introHeight = m.textHeight(title, titleText, m.width) + m.gap * 2;
    for (const QString &line : intro)
        introHeight += m.textHeight(normal, line, m.width);
    introHeight += 3 * m.gap;
    const double headHeight = m.rowHeight(head, Head) + m.gap;
    const double footHeight = normalMetrics.lineSpacing() + 2 * m.gap;
    const QStringList closing{content.counts, content.outcome};
    double closingHeight = 4 * m.gap;
    for (const QString &line : closing)
        closingHeight += m.textHeight(normal, line, m.width) + m.gap;
    const QStringList signature{QStringLiteral("Geprüft von:"), QStringLiteral("Ort, Datum:"),
                                QStringLiteral("Unterschrift:")};
    closingHeight += signature.size() * (normalMetrics.lineSpacing() + 8 * mm);

    const auto spread = pages(m, content, introHeight, headHeight, footHeight, closingHeight);
    for (std::size_t page = 0; page < spread.size(); ++page) {
        if (page > 0 && !device.newPage())
            return false;
        double y = 0;
        if (page == 0) {
            painter.setFont(title);
            const QRectF titleRect(0, y, m.width, m.textHeight(title, titleText, m.width));
            painter.drawText(titleRect, wrapOf(titleText), titleText);
            y += titleRect.height() + m.gap * 2;
            painter.setFont(normal);
            for (const QString &line : intro) {
                const double h = m.textHeight(normal, line, m.width);
                painter.drawText(QRectF(0, y, m.width, h), wrapOf(line), line);
                y += h;
            }
            y += 3 * m.gap;
        }
        const auto [first, end] = spread[page];
        if (first < end) {
            painter.setFont(head);
            for (int i = 0; i < 4; ++i)
                painter.drawText(QRectF(m.columnLeft(i), y, m.columnWidth(i), headHeight), wrapOf(Head[i]), Head[i]);
            y += headHeight - m.gap / 2;
            painter.drawLine(QPointF(0, y), QPointF(m.width, y));
            y += m.gap / 2;
        }
        for (std::size_t row = first; row < end; ++row) {
            const QFont font = textFont(8, content.marked[row]);
            painter.setFont(font);
            const double h = m.rowHeight(font, content.rows[row]);
            for (int i = 0; i < 4 && i < content.rows[row].size(); ++i)
                painter.drawText(QRectF(m.columnLeft(i), y, m.columnWidth(i), h), wrapOf(content.rows[row][i]),
                                 content.rows[row][i]);
            y += h;
        }
        if (page + 1 == spread.size()) {
            y += 2 * m.gap;
            painter.drawLine(QPointF(0, y), QPointF(m.width, y));
            y += 2 * m.gap;
            painter.setFont(normal);
            for (const QString &line : closing) {
                const double h = m.textHeight(normal, line, m.width);
                painter.drawText(QRectF(0, y, m.width, h), wrapOf(line), line);
                y += h + m.gap;
            }
            for (const QString &label : signature) {
                y += 8 * mm;
                painter.drawText(QPointF(0, y + normalMetrics.ascent()), label);
                painter.drawLine(QPointF(30 * mm, y + normalMetrics.lineSpacing()),
                                 QPointF(m.width * 0.75, y + normalMetrics.lineSpacing()));
                y += normalMetrics.lineSpacing();
            }
        }
        painter.setFont(normal);
        painter.drawText(QRectF(0, m.height - normalMetrics.lineSpacing(), m.width, normalMetrics.lineSpacing()),
                         Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("Seite %1 von %2").arg(page + 1).arg(spread.size()));
    }
    return painter.end();
}

QByteArray pdf(const Content &content, QString *reason)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("Prüfbericht des Archivs %1").arg(content.folder));
        writer.setCreator(QStringLiteral("Belegwerk"));
        SheetPrint::setUpPage(writer);
        if (!print(writer, content)) {
            if (reason)
                *reason = QStringLiteral("Das PDF konnte nicht erzeugt werden.");
            return {};
        }
    }
    return bytes;
}

} // namespace ArchiveReport
