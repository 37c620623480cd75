#include "page/ScanProtocol.h"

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

} // namespace ScanProtocol
