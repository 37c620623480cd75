#include "sheet/Sheet.h"

#include "files/FileOps.h"

#include <QFile>
#include <QStringList>

namespace Sheet {

namespace {

const QString Crlf = QStringLiteral("\r\n");

// Lines of the middle part after the file name line: the date line, an empty
// line, then label, value and empty line for each digest.
constexpr qsizetype MiddleLinesAfterName = 2 + 3 * qsizetype(Rows.size());

// Why text is not a digest of row, or an empty text when it is one. An empty
// text is a digest left out when the sheet was made.
QString digestFault(const Row &row, const QString &text)
{
    if (text.isEmpty())
        return {};
    if (text.size() != row.digits)
        return QStringLiteral("Die Prüfsumme „%1“ hat %2 statt %3 Stellen.").arg(row.name).arg(text.size()).arg(row.digits);
    const bool lower = row.letters == Letters::Lower;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool letter = lower ? (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                                  : (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit && !letter)
            return lower ? QStringLiteral("Die Prüfsumme „%1“ darf nur Ziffern und die Kleinbuchstaben a bis f enthalten.").arg(row.name)
                         : QStringLiteral("Die Prüfsumme „%1“ darf nur Ziffern und die Großbuchstaben A bis F enthalten.").arg(row.name);
    }
    return {};
}

std::optional<Content> refuse(QString *refusal, const QString &reason)
{
    if (refusal)
        *refusal = reason;
    return std::nullopt;
}

} // namespace

QString printPath(const QString &filePath)
{
    return filePath + Suffix;
}

std::optional<QString> attestedPath(const QString &sheetPath)
{
    if (!sheetPath.endsWith(Suffix))
        return std::nullopt;
    return sheetPath.chopped(Suffix.size());
}

std::optional<QByteArray> attestedPath(const QByteArray &sheetPath)
{
    if (!sheetPath.endsWith(Suffix.data()))
        return std::nullopt;
    return sheetPath.chopped(Suffix.size());
}

QString textOf(const Row &row, const FileDigestSet &digests)
{
    const QString hex = QString::fromLatin1((digests.*row.digest).toHex());
    return row.letters == Letters::Lower ? hex : hex.toUpper();
}

Digests textsOf(const FileDigestSet &digests)
{
    Digests texts;
    for (const Row &row : Rows)
        texts.*row.text = textOf(row, digests);
    return texts;
}

QString stampOf(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QByteArray compose(const QString &name, const QDateTime &moment, const Digests &digests, const QString &topBlock,
                   const QString &bottomBlock)
{
    QString middle = Crlf + Indent + NameLabel + name + Crlf + Indent + StampLabel + stampOf(moment) + Crlf + Crlf;
    for (const Row &row : Rows)
        middle += QString(Indent) + row.label + Crlf + Indent + digests.*row.text + Crlf + Crlf;
    return (topBlock + QLatin1Char('\n') + middle + bottomBlock + QLatin1Char('\n')).toUtf8();
}

static QString withoutTrailingBlanks(QString line)
{
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

std::optional<Content> parse(const QByteArray &text, QString *refusal)
{
    if (text.size() > MaxSize)
        return refuse(refusal, QStringLiteral("Die Datei ist zu groß für einen Beleg (mehr als 1 MiB)."));
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);

    const QString nameLine = QString(Indent) + NameLabel;
    const QString stampLine = QString(Indent) + StampLabel;
    qsizetype at = 0;
    while (at < lines.size() && !lines[at].startsWith(nameLine))
        ++at;
    if (at == lines.size())
        return refuse(refusal, QStringLiteral("Die Zeile mit dem Dateinamen fehlt."));
    if (at + MiddleLinesAfterName >= lines.size())
        return refuse(refusal, QStringLiteral("Der Beleg endet, bevor alle fünf Prüfsummen aufgeführt sind."));
    if (!lines[at + 1].startsWith(stampLine))
        return refuse(refusal, QStringLiteral("Unter dem Dateinamen fehlt die Zeile mit dem Erstellungsdatum."));
    if (!lines[at + 2].isEmpty())
        return refuse(refusal, QStringLiteral("Unter dem Erstellungsdatum fehlt die Leerzeile."));

    Content sheet;
    sheet.name = lines[at].mid(nameLine.size());
    sheet.stamp = lines[at + 1].mid(stampLine.size());
    qsizetype line = at + 3;
    for (const Row &row : Rows) {
        const QString &value = lines[line + 1];
        // Compared without trailing blanks, which editors and mail programs trim.
        const QString label = QString(Indent) + row.label;
        if (lines[line] != label) {
            if (withoutTrailingBlanks(lines[line]) != withoutTrailingBlanks(label))
                return refuse(refusal, QStringLiteral("Die Bezeichnung „%1“ fehlt an ihrer Stelle.").arg(row.name));
            sheet.blanksTrimmed = true;
        }
        if (!value.startsWith(Indent) || !lines[line + 2].isEmpty())
            return refuse(refusal, QStringLiteral("Die Zeile der Prüfsumme „%1“ ist nicht wie auf einem Beleg aufgebaut "
                                              "(eingerückt, danach eine Leerzeile).").arg(row.name));
        sheet.digests.*row.text = value.mid(Indent.size());
        const QString fault = digestFault(row, sheet.digests.*row.text);
        if (!fault.isEmpty())
            return refuse(refusal, fault);
        line += 3;
    }
    return sheet;
}

QByteArray codeText(const Content &content)
{
    QStringList lines{QStringLiteral("%1 %2").arg(CodeMarker).arg(CodeVersion), NameLabel + content.name,
                      StampLabel + content.stamp};
    for (const Row &row : Rows)
        lines << row.label + content.digests.*row.text;
    return lines.join(QLatin1Char('\n')).toUtf8();
}

namespace {

std::optional<Content> codeFault(CodeFault *fault, CodeFault::Kind kind, const QString &reason = {}, int version = 0)
{
    if (fault)
        *fault = {kind, version, reason};
    return std::nullopt;
}

} // namespace

bool isOurCode(const QByteArray &text)
{
    return text.startsWith(QByteArray(CodeMarker.data(), CodeMarker.size()) + ' ');
}

std::optional<Content> parseCode(const QByteArray &text, CodeFault *fault)
{
    const QByteArray first = text.left(text.indexOf('\n'));
    const QByteArray marker = QByteArray(CodeMarker.data(), CodeMarker.size()) + ' ';
    if (!isOurCode(first))
        return codeFault(fault, CodeFault::Kind::NotOurs);
    const QByteArray number = first.mid(marker.size());
    bool isNumber = false;
    const int version = number.toInt(&isNumber);
    if (!isNumber || version <= 0 || number != QByteArray::number(version))
        return codeFault(fault, CodeFault::Kind::NotOurs);
    if (version != CodeVersion)
        return codeFault(fault, CodeFault::Kind::UnknownVersion, {}, version);

    const QString decoded = QString::fromUtf8(text);
    if (decoded.toUtf8() != text)
        return codeFault(fault, CodeFault::Kind::Damaged, QStringLiteral("Der Text ist kein gültiges UTF-8."));
    const QStringList lines = decoded.split(QLatin1Char('\n'));
    constexpr qsizetype Lines = 3 + qsizetype(Rows.size());
    if (lines.size() != Lines)
        return codeFault(fault, CodeFault::Kind::Damaged,
                         QStringLiteral("Er hat %1 statt %2 Zeilen.").arg(lines.size()).arg(Lines));
    if (!lines[1].startsWith(NameLabel))
        return codeFault(fault, CodeFault::Kind::Damaged, QStringLiteral("Die Zeile mit dem Dateinamen fehlt."));
    if (!lines[2].startsWith(StampLabel))
        return codeFault(fault, CodeFault::Kind::Damaged,
                         QStringLiteral("Die Zeile mit dem Erstellungsdatum fehlt."));

    Content content;
    content.name = lines[1].mid(NameLabel.size());
    if (content.name.isEmpty() || content.name == QLatin1String(".") || content.name == QLatin1String("..")
        || content.name.contains(QLatin1Char('/')) || content.name.contains(QChar(0)))
        return codeFault(fault, CodeFault::Kind::Damaged,
                         QStringLiteral("Der Dateiname „%1“ ist kein einfacher Dateiname.").arg(content.name));
    content.stamp = lines[2].mid(StampLabel.size());
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        const Row &row = Rows[i];
        const QString &line = lines[3 + qsizetype(i)];
        if (!line.startsWith(row.label))
            return codeFault(fault, CodeFault::Kind::Damaged,
                             QStringLiteral("Die Bezeichnung „%1“ fehlt an ihrer Stelle.").arg(row.name));
        content.digests.*row.text = line.mid(row.label.size());
        if (const QString reason = digestFault(row, content.digests.*row.text); !reason.isEmpty())
            return codeFault(fault, CodeFault::Kind::Damaged, reason);
    }
    return content;
}

std::optional<QByteArray> readBytes(const QByteArray &nativePath)
{
    return FileOps::readStart(nativePath, MaxSize + 1);
}

std::optional<Content> readFile(const QString &sheetPath, QString *refusal)
{
    const std::optional<QByteArray> text = readBytes(QFile::encodeName(sheetPath));
    if (!text)
        return refuse(refusal, unreadableText(sheetPath));
    QString reason;
    std::optional<Content> sheet = parse(*text, &reason);
    if (!sheet)
        return refuse(refusal, notOursText(sheetPath, reason));
    return sheet;
}

QString unreadableText(const QString &sheetPath)
{
    return QStringLiteral("Der Beleg „%1“ kann nicht gelesen werden (nicht vorhanden, keine Leserechte oder keine "
                          "reguläre Datei).").arg(sheetPath);
}

QString notOursText(const QString &sheetPath, const QString &reason)
{
    return QStringLiteral("„%1“ ist kein von Belegwerk erstellter Beleg. %2").arg(sheetPath, reason);
}

QString fileFailureText(DigestStatus status, const QString &filePath)
{
    switch (status) {
    case DigestStatus::CannotOpen:
        return QStringLiteral("Die Datei „%1“ kann nicht geöffnet werden (nicht vorhanden, keine Leserechte oder keine reguläre Datei).").arg(filePath);
    case DigestStatus::ReadError:
        return QStringLiteral("Beim Lesen der Datei „%1“ ist ein Fehler aufgetreten.").arg(filePath);
    case DigestStatus::Changed:
        return QStringLiteral("Die Datei „%1“ wurde während des Lesens verändert.").arg(filePath);
    case DigestStatus::Cancelled:
        return QStringLiteral("Die Berechnung der Prüfsummen wurde abgebrochen!");
    case DigestStatus::Ok:
    case DigestStatus::BeingWritten: // a check does not look for writers
        break;
    }
    return QStringLiteral("Die Datei „%1“ konnte nicht verarbeitet werden.").arg(filePath);
}

QString verdictText(Verdict verdict, Wording wording)
{
    switch (verdict) {
    case Verdict::Match:
        return QStringLiteral("stimmt überein");
    case Verdict::Mismatch:
        return QStringLiteral("ABWEICHUNG");
    case Verdict::Missing:
        break;
    }
    return wording == Wording::Column ? QStringLiteral("fehlt auf dem Beleg")
                                      : QStringLiteral("FEHLT auf dem Beleg, kann nicht bestätigt werden");
}

Check compare(const Digests &onSheet, const FileDigestSet &now)
{
    Check check{{}, true};
    for (std::size_t i = 0; i < Rows.size(); ++i) {
        const Row &row = Rows[i];
        RowCheck &result = check.rows[i];
        result.row = &row;
        result.onSheet = onSheet.*row.text;
        result.now = textOf(row, now);
        result.verdict = result.onSheet.isEmpty()   ? Verdict::Missing
            : result.onSheet == result.now          ? Verdict::Match
                                                    : Verdict::Mismatch;
        check.unchanged = check.unchanged && result.verdict == Verdict::Match;
    }
    return check;
}

QString outcomeText(bool unchanged)
{
    return unchanged ? QStringLiteral("Die Datei ist unverändert.")
                     : QStringLiteral("Die Datei stimmt NICHT mit dem Beleg überein!");
}

QString trimmedNameText()
{
    return QStringLiteral("Am Ende der Zeilen des Belegs fehlen die Leerzeichen (manche Editoren und E-Mail-Programme "
                          "entfernen sie). Endete der Dateiname mit einem Leerzeichen, fehlt es auch im Namen auf dem "
                          "Beleg.");
}

} // namespace Sheet
