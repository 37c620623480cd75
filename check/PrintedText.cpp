#include "check/PrintedText.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace Check {

int editDistance(const QString &a, const QString &b)
{
    // One row of the table at a time.
    std::vector<int> previous(std::size_t(b.size()) + 1);
    std::vector<int> current(previous.size());
    std::iota(previous.begin(), previous.end(), 0);
    for (qsizetype i = 0; i < a.size(); ++i) {
        current[0] = int(i) + 1;
        for (qsizetype j = 0; j < b.size(); ++j) {
            const std::size_t k = std::size_t(j);
            current[k + 1] = std::min({previous[k + 1] + 1, current[k] + 1, previous[k] + (a[i] == b[j] ? 0 : 1)});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

TextAgreement compareValue(const QString &read, int confidence, const QString &code)
{
    const int distance = editDistance(read, code);
    // Half the characters, but never within the tolerance (an empty value).
    const int differs = std::max(Tolerance + 1, int((code.size() + 1) / 2));
    if (confidence < LeastConfidence)
        return TextAgreement::Unreadable;
    if (distance <= Tolerance)
        return TextAgreement::Agrees;
    if (distance >= differs)
        return TextAgreement::Disagrees;
    return TextAgreement::Unreadable;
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

QString endsOf(const QString &value)
{
    constexpr qsizetype Shown = 8;
    if (value.size() <= 2 * Shown)
        return value;
    return value.left(Shown) + QStringLiteral(" … ") + value.right(Shown);
}

} // namespace Check
