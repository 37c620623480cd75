// The printed text of a scanned page held against its QR code. The
// witnesses sign the text, not the code: a code pasted over the paper (or
// into the scan) with another file's digests must not pass. OCR misreads,
// drops or adds a character now and then, so each row is compared by edit
// distance: up to Tolerance the row agrees, from half its characters on it
// disagrees (a forged row differs in almost every place), and in between,
// or where OCR was not sure of what it read, the row is unreadable and the
// user compares it with the paper.
#pragma once

#include "sheet/Sheet.h"

#include <QString>
#include <QStringList>

#include <array>

namespace Check {

// The largest edit distance between a printed value as read and the code's
// value that still counts as agreement. OCR of genuine pages (150 and 300 dpi,
// turned, noisy, JPEG) differs by far less, forged rows by far more; the
// figures are in README.md. A single character painted over on the paper is
// within it: the check cannot see one smudged digit.
inline constexpr int Tolerance = 6;
// A value OCR read with less confidence (0 to 100) counts as unreadable.
inline constexpr int LeastConfidence = 60;

enum class TextAgreement {
    Agrees,     // every row agrees with the code
    Disagrees,  // at least one row differs from the code: the code was replaced
    Unreadable, // no row disagrees, but not every row could be read
};

// Levenshtein distance: the fewest characters inserted, removed or replaced
// to turn a into b.
int editDistance(const QString &a, const QString &b);

// One value as read against the code's value.
TextAgreement compareValue(const QString &read, int confidence, const QString &code);

// One label as read (letters and digits) against the row's name: it
// disagrees when it reads as another row's name, else it agrees (a misread
// label makes no row unreadable).
TextAgreement compareLabel(const QString &read, std::size_t row);

// The file name and date lines above the rows are held against the code too,
// but OCR's English data reads umlauts and ß poorly ("Größe" as "Grd&e"), so
// both sides are compared as folded(): without blanks and the page's wrap
// marks, in lower case; and a character of the code's text beyond ASCII
// matches any one character read. The name line agrees up to
// NameTolerance, and two more for each line a long name wraps into (the
// wrap mark reads as one or two characters); from twice that on, or from
// half the name's characters where that is less, it disagrees (names of one
// practice share much, so half of a long name is too much to ask); a name
// more than a quarter of whose characters are beyond ASCII never disagrees,
// it is unclear at most. The date line's fourteen digits agree up to
// StampTolerance and disagree from StampDiffers on. In between, or read with
// little confidence, a line is unclear, and that alone makes no verdict
// code-only: the digest rows are what matters.
inline constexpr int NameTolerance = 3;
inline constexpr int StampTolerance = 1;
inline constexpr int StampDiffers = 4;

// text without blanks and wrap marks, in lower case.
QString folded(const QString &text);
// The edit distance from read to expected, where a character of expected
// beyond ASCII (an umlaut, ß, an accent) is replaced by any one character
// at no cost.
int lenientDistance(const QString &read, const QString &expected);

// The name's lines as read ("Dateiname : " and the name, which may wrap)
// against the name in the code, as the page shows it (name escaped as
// Terminal::visible() escapes it).
TextAgreement compareName(const QStringList &read, int confidence, const QString &shownName);
// The date line as read against the code's date line value
// ("dd.MM.yyyy HH:mm:ss"): its digits.
TextAgreement compareStamp(const QString &read, int confidence, const QString &stamp);

// The printed rows of a scan as OCR read them, held against the code.
struct PrintedText
{
    bool found = false; // the rows were told on the page
    std::array<QString, 5> labels;
    std::array<QString, 5> values;
    std::array<int, 5> confidence{};
    // The name's lines and the date line above them; empty where they
    // were not told.
    QStringList nameLines;
    QString stampLine;
    int nameConfidence = 0;
    int stampConfidence = 0;
};

struct TextCheck
{
    std::array<TextAgreement, 5> rows{}; // label and value of each row together
    TextAgreement name = TextAgreement::Unreadable;
    TextAgreement stamp = TextAgreement::Unreadable;
    TextAgreement overall = TextAgreement::Unreadable;
};

// The digest rows held against the code's digests.
TextCheck compareText(const PrintedText &printed, const Sheet::Digests &code);
// The same, and the name and date lines against the code's: a name or date
// line that clearly disagrees makes the whole disagree; one that is unclear
// changes nothing.
TextCheck compareText(const PrintedText &printed, const Sheet::Content &code);

// The value's first and last eight characters, for the user to compare with
// the paper: "90015098 … 28e17f72"; a shorter value whole.
QString endsOf(const QString &value);

} // namespace Check
