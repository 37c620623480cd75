#include "terminal/TerminalText.h"

namespace Terminal {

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
        else
            out += static_cast<char>(c);
    }
    return out;
}

QString escaped(const QString &text)
{
    return QString::fromUtf8(escaped(text.toUtf8()));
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
