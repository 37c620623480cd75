// The attestation sheet on paper, for "Drucken …" and belegwerk-digest --pdf
// alike: one A4 page with the sheet's text in DejaVu Sans Mono and, under
// it, a QR code holding the sheet's values (Sheet::codeText) with a caption
// that says so.
//
// The page has margins of 20 mm left and right and 12 mm at top and bottom.
// The text is set at 9 points, which leaves room for 88 columns (the longest
// fixed line of a sheet has 75) and about 58 mm under the 58 lines. No line
// runs off the page: one that would ends in WrapMark and continues, further
// indented, on the next line. The code
// stands at the foot of the page, below the text by at least its quiet zone,
// with its caption under it; its modules are as large as the room allows,
// up to 0.6 mm. Where a long file name leaves room for modules of less than
// 0.55 mm only, the text is set smaller, half a point at a time down to 6
// points, until they are 0.55 mm, or else at least 0.4 mm; so the page stays
// one page and a scan at 150 dpi can still be read.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

class QPagedPaintDevice;

namespace SheetPrint {

// The text's font, at 9 points unless told otherwise.
QFont font(double points = 9);
// The caption's text under the code.
QString caption();

// The page: A4 upright with the margins above.
void setUpPage(QPagedPaintDevice &device);

// Ends a printed line that goes on in the next one, so that a witness can
// tell a break from a character of the name; the continuation is indented
// by ContinuationIndent spaces more than the line it continues.
inline const QString WrapMark = QStringLiteral("\u21A9");
inline constexpr int ContinuationIndent = 2;

// The text's lines as printed (LF or CR LF between them, a final line end
// ends the last line): each line broken wherever the next character and
// WrapMark would pass width, as advance measures a piece of text. Only the
// page shows the mark; the sheet's bytes are what they are.
QStringList lines(const QString &text, const std::function<double(const QString &)> &advance, double width);

// Prints the sheet (its bytes as saved) with its code on one page of device,
// whose page is set up. False when nothing could be printed; reason (when
// given) then says why in German, or stays empty when the device could not
// be started (a print file that cannot be written, for example).
bool print(QPagedPaintDevice &device, const QByteArray &sheet, QString *reason = nullptr);

// The same page as a PDF document titled title; empty with reason filled
// when it cannot be made.
QByteArray pdf(const QByteArray &sheet, const QString &title, QString *reason = nullptr);

} // namespace SheetPrint
