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

// The printed rows of a scan as OCR read them, held against the code.
struct PrintedText
{
    bool found = false; // the rows were told on the page
    std::array<QString, 5> labels;
    std::array<QString, 5> values;
    std::array<int, 5> confidence{};
};

struct TextCheck
{
    std::array<TextAgreement, 5> rows{}; // label and value of each row together
    TextAgreement overall = TextAgreement::Unreadable;
};

TextCheck compareText(const PrintedText &printed, const Sheet::Digests &code);

// The value's first and last eight characters, for the user to compare with
// the paper: "90015098 … 28e17f72"; a shorter value whole.
QString endsOf(const QString &value);

} // namespace Check
