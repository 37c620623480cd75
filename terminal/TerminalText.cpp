#include "terminal/TerminalText.h"

#include <QStringList>

namespace Terminal {

namespace {

// The code point of a direction control whose UTF-8 starts at text[i], with
// its length; 0 for anything else.
char32_t directionControlAt(const QByteArray &text, qsizetype i, int *length)
{
    const auto at = [&](qsizetype k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    if (at(i) == 0xd8 && at(i + 1) == 0x9c) {
        *length = 2;
        return 0x061c;
    }
    if (at(i) != 0xe2)
        return 0;
    const char32_t code = (char32_t(at(i) & 0x0f) << 12) | (char32_t(at(i + 1) & 0x3f) << 6) | char32_t(at(i + 2) & 0x3f);
    const bool continued = (at(i + 1) & 0xc0) == 0x80 && (at(i + 2) & 0xc0) == 0x80;
    if (continued
        && (code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069))) {
        *length = 3;
        return code;
    }
    return 0;
}

} // namespace

QByteArray escaped(const QByteArray &text)
{
    const auto hex = [](QByteArray &out, unsigned char code) {
        static const char digits[] = "0123456789abcdef";
        out += "\\x";
        out += digits[code >> 4];
        out += digits[code & 0xf];
    };
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7f)
            hex(out, c);
        else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f
                 && static_cast<unsigned char>(text[i + 1]) >= 0x80)
            hex(out, static_cast<unsigned char>(text[++i])); // U+0080 to U+009F in UTF-8
        else if (int length = 0; const char32_t code = directionControlAt(text, i, &length)) {
            out += "\\u" + QByteArray::number(uint(code), 16).toUpper().rightJustified(4, '0');
            i += length - 1;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

QString escaped(const QString &text)
{
    return QString::fromUtf8(escaped(text.toUtf8()));
}

QString visible(const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != QLatin1Char('\n') && text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\\'))
            continue;
        out += escaped(text.mid(from, i - from));
        if (i < text.size())
            out += text[i];
        from = i + 1;
    }
    return out;
}

QString visibleLine(const QString &text)
{
    return visible(text).replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"));
}

QByteArray line(const QByteArray &text)
{
    QByteArray out = escaped(text);
    // Every escape is longer than what it stands for.
    if (out.size() != text.size())
        out.prepend('\\');
    return out;
}

QByteArray line(const QString &text)
{
    return line(text.toUtf8());
}

} // namespace Terminal
