// The attestation sheet on paper: its text in DejaVu Sans Mono at 10 points
// on A4 with margins of 20 mm, which leaves room for 80 columns (the longest
// fixed line of a sheet has 75). No line runs off the page: one that would
// continues on the next line, and the text goes on to a new page when a page
// is full.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

class QPrinter;

namespace SheetPrint {

// The printout's font.
QFont font();

// The page: A4 upright, 20 mm margins on every side.
void setUpPage(QPrinter &printer);

// The text's lines as printed (LF or CR LF between them, a final line end
// ends the last line): each line broken wherever the next character would
// pass width, as advance measures a piece of text.
QStringList lines(const QString &text, const std::function<double(const QString &)> &advance, double width);

// Prints text on printer, whose page is set up. False when the printer
// cannot be started (the print file cannot be written, for example).
bool print(QPrinter &printer, const QString &text);

} // namespace SheetPrint
