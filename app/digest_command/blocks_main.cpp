// belegwerk-sheet-blocks UI OUTPUT: writes a header with the sheet's two fixed
// blocks as the main window's description (Unit1.ui) holds them in its memos
// MM_Druck and MM_Druck1, so that belegwerk-digest --beleg writes the bytes
// the window writes. Runs at build time; it is not installed.
#include <QFile>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

// The plainText of the widget named name; null when it has none.
QString memoText(const QByteArray &ui, const QString &name)
{
    QXmlStreamReader xml(ui);
    bool inWidget = false;
    bool inText = false;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (inWidget)
                ++depth;
            if (!inWidget && xml.name() == QLatin1String("widget")
                && xml.attributes().value(QLatin1String("name")) == name) {
                inWidget = true;
                depth = 0;
            } else if (inWidget && depth == 1 && xml.name() == QLatin1String("property")) {
                inText = xml.attributes().value(QLatin1String("name")) == QLatin1String("plainText");
            } else if (inText && xml.name() == QLatin1String("string")) {
                return xml.readElementText();
            }
        } else if (xml.isEndElement() && inWidget) {
            if (depth == 0)
                return {};
            --depth;
        }
    }
    return {};
}

QByteArray literal(const QString &text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8())
        out += QByteArray("\\") + QByteArray::number(static_cast<unsigned char>(c), 8).rightJustified(3, '0');
    return out + '"';
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("Usage: belegwerk-sheet-blocks UI OUTPUT\n", stderr);
        return 2;
    }
    QFile in(QFile::decodeName(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "belegwerk-sheet-blocks: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray ui = in.readAll();
    const QString top = memoText(ui, QStringLiteral("MM_Druck"));
    const QString bottom = memoText(ui, QStringLiteral("MM_Druck1"));
    if (top.isEmpty() || bottom.isEmpty()) {
        std::fprintf(stderr, "belegwerk-sheet-blocks: %s lacks the text of MM_Druck or MM_Druck1\n", argv[1]);
        return 1;
    }
    const QByteArray header = "// Written by belegwerk-sheet-blocks from the main window's description: the\n"
                              "// sheet's two fixed blocks, UTF-8, as its memos MM_Druck and MM_Druck1 hold them.\n"
                              "#pragma once\n\nnamespace SheetBlocks {\n\ninline constexpr char Top[] = "
        + literal(top) + ";\ninline constexpr char Bottom[] = " + literal(bottom) + ";\n\n} // namespace SheetBlocks\n";
    QFile out(QFile::decodeName(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(header) != header.size()) {
        std::fprintf(stderr, "belegwerk-sheet-blocks: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
