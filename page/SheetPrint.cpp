#include "page/SheetPrint.h"
#include "terminal/TerminalText.h"

#include "page/QrCode.h"
#include "sheet/Sheet.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <optional>

namespace SheetPrint {

namespace {

// Millimetres.
constexpr double SideMargin = 20;
constexpr double TopBottomMargin = 12;
// A module of 0.55 mm is still more than three pixels in a scan at 150 dpi,
// where zxing-cpp reads a code reliably; the text is set smaller for it
// before a code gets smaller modules, down to 0.4 mm.
constexpr double SmallestModule = 0.4;
constexpr double ComfortableModule = 0.55;
constexpr double LargestModule = 0.6;
// Free paper between the last witness row and the code, where a signature's
// stroke can run out without touching a corner mark: the code's modules
// shrink for it, but not below ComfortableModule (nor below what they would
// be without it, so no name that fits would no longer fit).
constexpr double PenRoom = 10;

// Points.
constexpr double TextPoints = 9;
constexpr double SmallestTextPoints = 6;
constexpr double TextStep = 0.5;
constexpr double CaptionPoints = 7;

QFont captionFont()
{
    QFont f(QStringLiteral("DejaVu Sans"), 1);
    f.setPointSizeF(CaptionPoints);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// Where everything goes, in the device's units with (0, 0) at the top left
// of the printable area.
struct Layout
{
    QFont font;
    QStringList lines;
    QRectF code;    // without its quiet zone
    QRectF caption;
};

// The largest text whose code gets modules of at least smallestModule mm.
std::optional<Layout> layOut(const QPaintDevice &device, const QString &text, int codeSize, double smallestModule)
{
    const double mm = device.logicalDpiY() / 25.4;
    const double width = device.width();
    const double height = device.height();
    const QFontMetricsF captionMetrics(captionFont(), &device);
    for (double points = TextPoints; points >= SmallestTextPoints; points -= TextStep) {
        Layout layout;
        layout.font = font(points);
        const QFontMetricsF metrics(layout.font, &device);
        layout.lines = lines(text, [&](const QString &piece) { return metrics.horizontalAdvance(piece); }, width);
        const double textBottom = double(layout.lines.size()) * metrics.lineSpacing();

        // Code and caption start where the text's indentation ends.
        const double indent = metrics.horizontalAdvance(QString(Sheet::Indent));
        const double captionHeight =
            captionMetrics.boundingRect(QRectF(0, 0, width - indent, height), Qt::TextWordWrap, caption()).height();
        const double room = height - textBottom - captionHeight;
        // A quiet zone above the code (under the text) and below it (above
        // the caption); left and right the page is blank.
        const double modules = codeSize + 2 * Page::QrCode::QuietZone;
        double module = std::min(room / modules, LargestModule * mm);
        if (module < smallestModule * mm)
            continue;
        const double withPenRoom = (room - PenRoom * mm) / modules;
        if (withPenRoom < module)
            module = std::max(withPenRoom, std::min(module, ComfortableModule * mm));
        const double side = module * codeSize;
        layout.caption = QRectF(indent, height - captionHeight, width - indent, captionHeight);
        layout.code = QRectF(indent, layout.caption.top() - Page::QrCode::QuietZone * module - side, side, side);
        return layout;
    }
    return std::nullopt;
}

std::optional<Layout> layOut(const QPaintDevice &device, const QString &text, int codeSize)
{
    if (std::optional<Layout> layout = layOut(device, text, codeSize, ComfortableModule))
        return layout;
    return layOut(device, text, codeSize, SmallestModule);
}

bool refuse(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return false;
}

} // namespace

QFont font(double points)
{
    QFont f(QStringLiteral("DejaVu Sans Mono"), 1);
    f.setPointSizeF(points);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    return f;
}

QString caption()
{
    // The button's name is not broken across lines. The HAVAL clause tells
    // an outside expert why another program's HAVAL-256 differs.
    return QStringLiteral("Dieser QR-Code enthält dieselben Werte wie der Text oben: Dateiname, Erstellungszeitpunkt "
                          "und die fünf Prüfsummen (Haval: HAVAL-256 mit 5 Durchgängen und Füllbyte 0x80, nicht "
                          "0x01 wie PHPs „haval256,5“). Bitte nichts auf den Code schreiben oder stempeln. Mit "
                          "„Beleg\u00A0prüfen\u00A0…“ prüft Belegwerk die Datei auch anhand eines Scans oder Fotos "
                          "dieser Seite.");
}

void setUpPage(QPagedPaintDevice &device)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(SideMargin, TopBottomMargin, SideMargin, TopBottomMargin),
                                     QPageLayout::Millimeter));
}

QStringList lines(const QString &text, const std::function<double(const QString &)> &advance, double width)
{
    QStringList source = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        source.removeLast();
    QStringList out;
    for (QString rest : source) {
        if (rest.endsWith(QLatin1Char('\r')))
            rest.chop(1);
        qsizetype leading = 0;
        while (leading < rest.size() && rest.at(leading) == QLatin1Char(' '))
            ++leading;
        QString lead; // before the rest: nothing, then the continuation's indentation
        while (advance(lead + rest) > width) {
            // The longest piece that fits with the mark, but at least one
            // character (a surrogate pair stays whole).
            qsizetype fits = 1;
            while (fits < rest.size() && advance(lead + rest.left(fits + 1) + WrapMark) <= width)
                ++fits;
            if (fits < rest.size() && rest.at(fits - 1).isHighSurrogate())
                fits = fits > 1 ? fits - 1 : fits + 1;
            out << lead + rest.left(fits) + WrapMark;
            rest = rest.mid(fits);
            lead = QString(leading + ContinuationIndent, QLatin1Char(' '));
        }
        out << lead + rest;
    }
    return out;
}

bool print(QPagedPaintDevice &device, const QByteArray &sheet, QString *reason)
{
    if (reason)
        reason->clear();
    QString refusal;
    const std::optional<Sheet::Content> content = Sheet::parse(sheet, &refusal);
    if (!content)
        return refuse(reason, QStringLiteral("Der Text ist kein Beleg von Belegwerk. ") + refusal);
    const std::optional<Page::QrCode> code = Page::QrCode::encode(Sheet::codeText(*content));
    if (!code)
        return refuse(reason, QStringLiteral("Die Werte des Belegs passen nicht in einen QR-Code; der Dateiname ist "
                                             "zu lang."));
    // Laid out before the device starts, so that a sheet that does not fit
    // leaves no empty page behind.
    // On paper, a direction control in the name would turn it around and a
    // control character would vanish: both are printed as their escapes. The
    // saved sheet keeps its bytes.
    const std::optional<Layout> layout = layOut(device, Terminal::visible(QString::fromUtf8(sheet)), code->size());
    if (!layout)
        return refuse(reason, QStringLiteral("Der Beleg passt mit seinem QR-Code nicht auf eine Seite; der Dateiname "
                                             "ist zu lang."));

    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setFont(layout->font);
    const QFontMetricsF metrics(painter.font(), &device);
    double top = 0;
    for (const QString &line : layout->lines) {
        painter.drawText(QPointF(0, top + metrics.ascent()), line);
        top += metrics.lineSpacing();
    }
    code->paint(painter, layout->code);
    painter.setFont(captionFont());
    painter.drawText(layout->caption, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, caption());
    return painter.end();
}

QByteArray pdf(const QByteArray &sheet, const QString &title, QString *reason)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Belegwerk"));
        setUpPage(writer);
        if (!print(writer, sheet, reason)) {
            if (reason && reason->isEmpty())
                *reason = QStringLiteral("Das PDF konnte nicht erzeugt werden.");
            return {};
        }
    }
    return bytes;
}

} // namespace SheetPrint
