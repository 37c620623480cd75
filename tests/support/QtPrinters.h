// Readable GoogleTest output for Qt's text types.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *os << (i ? ", " : "");
        PrintTo(list[i], os);
    }
    *os << '}';
}

// Byte arrays that hold text (UTF-8 without control characters other than
// CR, LF and tab: hex digests, sheets, file contents) as a quoted string with
// CR, LF and tab spelled out; anything else (raw digests) as hex.
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    const bool controls = std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\r' && c != '\n' && c != '\t') || u == 0x7F;
    });
    if (controls || QString::fromUtf8(bytes).toUtf8() != bytes) {
        *os << "hex " << bytes.toHex(' ').toStdString();
        return;
    }
    *os << '"';
    for (const char c : bytes) {
        switch (c) {
        case '\r':
            *os << "\\r";
            break;
        case '\n':
            *os << "\\n";
            break;
        case '\t':
            *os << "\\t";
            break;
        case '"':
        case '\\':
            *os << '\\' << c;
            break;
        default:
            *os << c;
        }
    }
    *os << '"';
}
