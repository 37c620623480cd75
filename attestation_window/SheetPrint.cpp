#include "attestation_window/SheetPrint.h"

#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

namespace SheetPrint {

QFont font()
{
    QFont f(QStringLiteral("DejaVu Sans Mono"), 10);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    return f;
}

void setUpPage(QPrinter &printer)
{
    printer.setFullPage(false);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                      QPageLayout::Millimeter));
}

QStringList lines(const QString &text, const std::function<double(const QString &)> &advance, double width)
{
    QStringList source = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        source.removeLast();
    QStringList out;
    for (QString line : source) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        while (advance(line) > width) {
            // The longest piece that fits, but at least one character (a
            // surrogate pair stays whole).
            qsizetype fits = 1;
            while (fits < line.size() && advance(line.left(fits + 1)) <= width)
                ++fits;
            if (fits < line.size() && line.at(fits - 1).isHighSurrogate())
                fits = fits > 1 ? fits - 1 : fits + 1;
            out << line.left(fits);
            line = line.mid(fits);
        }
        out << line;
    }
    return out;
}

bool print(QPrinter &printer, const QString &text)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    painter.setFont(font());
    const QFontMetricsF metrics(painter.font(), &printer);
    // In painter coordinates the printable area starts at (0, 0).
    const double width = printer.width();
    const double height = printer.height();
    double top = 0;
    for (const QString &line :
         lines(text, [&](const QString &piece) { return metrics.horizontalAdvance(piece); }, width)) {
        if (top > 0 && top + metrics.height() > height) {
            printer.newPage();
            top = 0;
        }
        painter.drawText(QPointF(0, top + metrics.ascent()), line);
        top += metrics.lineSpacing();
    }
    return painter.end();
}

} // namespace SheetPrint
