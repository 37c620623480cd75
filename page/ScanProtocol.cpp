#include "page/ScanProtocol.h"

#include <QStringList>

#include <algorithm>

namespace ScanProtocol {

QByteArray greeting()
{
    return QByteArray(Name) + ' ' + QByteArray::number(Version) + '\n';
}

QByteArray record(const QByteArray &kind, const QList<QByteArray> &fields, const QByteArray &payload)
{
    QByteArray out = kind;
    for (const QByteArray &field : fields)
        out += ' ' + field;
    out += ' ' + QByteArray::number(payload.size()) + '\n';
    out += payload;
    out += '\n';
    return out;
}

Stream parse(const QByteArray &bytes)
{
    Stream stream;
    qsizetype at = bytes.indexOf('\n');
    if (at < 0)
        return stream;
    const QList<QByteArray> opening = bytes.left(at).split(' ');
    bool number = false;
    const int version = opening.size() == 2 && opening[0] == Name ? opening[1].toInt(&number) : 0;
    if (!number || version <= 0) {
        stream.malformed = true;
        return stream;
    }
    stream.version = version;
    ++at;
    while (at < bytes.size()) {
        const qsizetype lineEnd = bytes.indexOf('\n', at);
        if (lineEnd < 0) {
            stream.malformed = true;
            break;
        }
        QList<QByteArray> words = bytes.sliced(at, lineEnd - at).split(' ');
        bool counted = false;
        const qlonglong length = words.size() >= 2 ? words.last().toLongLong(&counted) : -1;
        const qsizetype payloadAt = lineEnd + 1;
        if (!counted || length < 0 || words.first().isEmpty() || length > bytes.size() - payloadAt - 1
            || bytes.at(payloadAt + length) != '\n') {
            stream.malformed = true;
            break;
        }
        Record record;
        record.kind = words.takeFirst();
        words.removeLast();
        record.fields = words;
        record.payload = bytes.sliced(payloadAt, length);
        at = payloadAt + length + 1;
        if (record.kind == "end") {
            stream.ended = true;
            break;
        }
        stream.records << record;
    }
    return stream;
}

QByteArray rowsRecord(int page, const Page::PrintedRows &rows)
{
    QList<QByteArray> confidence;
    QStringList lines;
    for (std::size_t i = 0; i < rows.values.size(); ++i) {
        confidence << QByteArray::number(rows.confidence[i]);
        lines << rows.labels[i] << rows.values[i];
    }
    return record("rows", {QByteArray::number(page), confidence.join(',')}, lines.join(QLatin1Char('\n')).toUtf8());
}

std::optional<Page::PrintedRows> parseRows(const Record &record)
{
    if (record.kind != "rows" || record.fields.size() != 2)
        return std::nullopt;
    const QList<QByteArray> confidence = record.fields[1].split(',');
    const QStringList lines = QString::fromUtf8(record.payload).split(QLatin1Char('\n'));
    Page::PrintedRows rows;
    if (confidence.size() != qsizetype(rows.values.size()) || lines.size() != 2 * qsizetype(rows.values.size()))
        return std::nullopt;
    rows.found = true;
    for (std::size_t i = 0; i < rows.values.size(); ++i) {
        bool number = false;
        rows.confidence[i] = std::clamp(confidence[qsizetype(i)].toInt(&number), 0, 100);
        if (!number)
            return std::nullopt;
        rows.labels[i] = lines[qsizetype(2 * i)];
        rows.values[i] = lines[qsizetype(2 * i + 1)];
    }
    return rows;
}

QByteArray linesRecord(int page, const Page::PrintedRows &rows)
{
    return record("lines",
                  {QByteArray::number(page),
                   QByteArray::number(rows.nameConfidence) + ',' + QByteArray::number(rows.stampConfidence)},
                  (QStringList{rows.stampLine} + rows.nameLines).join(QLatin1Char('\n')).toUtf8());
}

bool parseLines(const Record &record, Page::PrintedRows *rows)
{
    if (record.kind != "lines" || record.fields.size() != 2)
        return false;
    const QList<QByteArray> confidence = record.fields[1].split(',');
    QStringList lines = QString::fromUtf8(record.payload).split(QLatin1Char('\n'));
    bool nameNumber = false;
    bool stampNumber = false;
    if (confidence.size() != 2 || lines.size() < 2)
        return false;
    const int name = confidence[0].toInt(&nameNumber);
    const int stamp = confidence[1].toInt(&stampNumber);
    if (!nameNumber || !stampNumber)
        return false;
    rows->nameConfidence = std::clamp(name, 0, 100);
    rows->stampConfidence = std::clamp(stamp, 0, 100);
    rows->stampLine = lines.takeFirst();
    rows->nameLines = lines;
    return true;
}

} // namespace ScanProtocol
