#include "check/PrintedText.h"
#include "terminal/TerminalText.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace Check {

namespace {

// Levenshtein's table one row at a time; same tells which characters of a
// and b count as one.
template<typename Same>
int distance(const QString &a, const QString &b, Same same)
{
    std::vector<int> previous(std::size_t(b.size()) + 1);
    std::vector<int> current(previous.size());
    std::iota(previous.begin(), previous.end(), 0);
    for (qsizetype i = 0; i < a.size(); ++i) {
        current[0] = int(i) + 1;
        for (qsizetype j = 0; j < b.size(); ++j) {
            const std::size_t k = std::size_t(j);
            current[k + 1] = std::min({previous[k + 1] + 1, current[k] + 1, previous[k] + (same(a[i], b[j]) ? 0 : 1)});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

// Agreement up to tolerance, disagreement from differs on, unclear between
// and where OCR was unsure.
TextAgreement judge(int distance, int confidence, int tolerance, int differs)
{
    if (confidence < LeastConfidence)
        return TextAgreement::Unreadable;
    if (distance <= tolerance)
        return TextAgreement::Agrees;
    if (distance >= std::max(tolerance + 1, differs))
        return TextAgreement::Disagrees;
    return TextAgreement::Unreadable;
}

} // namespace

int editDistance(const QString &a, const QString &b)
{
    return distance(a, b, [](QChar x, QChar y) { return x == y; });
}

TextAgreement compareValue(const QString &read, int confidence, const QString &code)
{
    // Half the characters, but never within the tolerance (an empty value).
    return judge(editDistance(read, code), confidence, Tolerance, int((code.size() + 1) / 2));
}

TextAgreement compareLabel(const QString &read, std::size_t row)
{
    // Labels are short and OCR misreads them ("SHAl7a" for "SHA1"); the
    // values carry the proof. A label disagrees only where it reads as
    // another row's name.
    for (std::size_t i = 0; i < Sheet::Rows.size(); ++i)
        if (i != row && read == QString(Sheet::Rows[i].name))
            return TextAgreement::Disagrees;
    return TextAgreement::Agrees;
}

TextCheck compareText(const PrintedText &printed, const Sheet::Digests &code)
{
    TextCheck check;
    check.rows.fill(TextAgreement::Unreadable);
    if (!printed.found)
        return check;
    bool anyUnreadable = false;
    bool anyDisagrees = false;
    for (std::size_t i = 0; i < Sheet::Rows.size(); ++i) {
        const TextAgreement label = compareLabel(printed.labels[i], i);
        const TextAgreement value = compareValue(printed.values[i], printed.confidence[i], code.*Sheet::Rows[i].text);
        check.rows[i] = label == TextAgreement::Disagrees || value == TextAgreement::Disagrees ? TextAgreement::Disagrees
            : label == TextAgreement::Agrees && value == TextAgreement::Agrees                 ? TextAgreement::Agrees
                                                                                               : TextAgreement::Unreadable;
        anyDisagrees = anyDisagrees || check.rows[i] == TextAgreement::Disagrees;
        anyUnreadable = anyUnreadable || check.rows[i] == TextAgreement::Unreadable;
    }
    check.overall = anyDisagrees ? TextAgreement::Disagrees
        : anyUnreadable          ? TextAgreement::Unreadable
                                 : TextAgreement::Agrees;
    return check;
}

QString folded(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace() && c != QChar(0x21A9)) // the page's wrap mark
            out += c.toLower();
    return out;
}

int lenientDistance(const QString &read, const QString &expected)
{
    return distance(read, expected, [](QChar r, QChar e) { return r == e || e.unicode() > 0x7F; });
}

namespace {

QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    return digits;
}

} // namespace

TextAgreement compareName(const QStringList &read, int confidence, const QString &shownName)
{
    if (read.isEmpty())
        return TextAgreement::Unreadable;
    const QString expected = folded(Sheet::NameLabel + shownName);
    const int name = int(folded(shownName).size());
    const int tolerance = NameTolerance + 2 * int(read.size() - 1);
    // Names of one practice share much (a prefix, the suffix), so a name
    // disagrees from twice the tolerance on, or from half its characters
    // where it is short.
    const TextAgreement agreement = judge(lenientDistance(folded(read.join(QString())), expected), confidence, tolerance,
                                          std::min((name + 1) / 2, 2 * tolerance));
    // A name more than a quarter of whose characters OCR cannot read (a name
    // of umlauts) is read too poorly to refuse the page by.
    const auto beyondAscii = std::count_if(shownName.begin(), shownName.end(), [](QChar c) { return c.unicode() > 0x7F; });
    if (agreement == TextAgreement::Disagrees && 4 * beyondAscii > name)
        return TextAgreement::Unreadable;
    return agreement;
}

TextAgreement compareStamp(const QString &read, int confidence, const QString &stamp)
{
    if (read.isEmpty())
        return TextAgreement::Unreadable;
    return judge(editDistance(digitsOf(read), digitsOf(stamp)), confidence, StampTolerance, StampDiffers);
}

TextCheck compareText(const PrintedText &printed, const Sheet::Content &code)
{
    TextCheck check = compareText(printed, code.digests);
    if (!printed.found)
        return check;
    check.name = compareName(printed.nameLines, printed.nameConfidence, Terminal::visible(code.name));
    check.stamp = compareStamp(printed.stampLine, printed.stampConfidence, code.stamp);
    if (check.name == TextAgreement::Disagrees || check.stamp == TextAgreement::Disagrees)
        check.overall = TextAgreement::Disagrees;
    return check;
}

QString endsOf(const QString &value)
{
    constexpr qsizetype Shown = 8;
    if (value.size() <= 2 * Shown)
        return value;
    return value.left(Shown) + QStringLiteral(" … ") + value.right(Shown);
}

} // namespace Check
