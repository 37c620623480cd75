#include "app/SheetCheck.h"

#include <QStringList>

namespace {

// Sheets are a few kilobytes; anything far larger is not one of ours.
constexpr qsizetype MaxSheetSize = 1 << 20;

bool isDigestText(const QString &text, int digits, bool lower)
{
    if (text.isEmpty())
        return true; // left empty by an unreadable file
    if (text.size() != digits)
        return false;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letter = lower ? (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                                  : (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit && !letter)
            return false;
    }
    return true;
}

} // namespace

std::optional<SheetValues> parseSheet(const QByteArray &text)
{
    if (text.size() > MaxSheetSize)
        return std::nullopt;
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);

    const QString nameLabel = QStringLiteral("    Dateiname : ");
    const QString stampLabel = QStringLiteral("    Dieses Formular wurde generiert am  : ");
    qsizetype at = 0;
    while (at < lines.size() && !lines[at].startsWith(nameLabel))
        ++at;
    // Name, stamp, an empty line, then five blocks of label, value, empty line.
    if (at + 2 + 5 * 3 >= lines.size() || !lines[at + 1].startsWith(stampLabel) || !lines[at + 2].isEmpty())
        return std::nullopt;

    SheetValues sheet;
    sheet.name = lines[at].mid(nameLabel.size());
    sheet.stamp = lines[at + 1].mid(stampLabel.size());
    const struct
    {
        const char *label;
        QString SheetValues::*value;
        int digits;
        bool lower;
    } rows[] = {
        {"    MD5   : ", &SheetValues::md5, 32, true},     {"    SHA1  : ", &SheetValues::sha1, 40, false},
        {"    Tiger : ", &SheetValues::tiger, 48, false},  {"    Haval : ", &SheetValues::haval, 64, false},
        {"    SHA256: ", &SheetValues::sha256, 64, false},
    };
    qsizetype line = at + 3;
    for (const auto &row : rows) {
        const QString &value = lines[line + 1];
        if (lines[line] != QLatin1String(row.label) || !value.startsWith(QStringLiteral("    "))
            || !lines[line + 2].isEmpty())
            return std::nullopt;
        sheet.*row.value = value.mid(4);
        if (!isDigestText(sheet.*row.value, row.digits, row.lower))
            return std::nullopt;
        line += 3;
    }
    return sheet;
}
