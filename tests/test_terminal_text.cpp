// Text from outside on the terminal: control characters and backslashes
// escaped as coreutils writes file names, everything else unchanged, and a
// line that needed escaping marked with a leading backslash.
#include "support/QtPrinters.h"
#include "terminal/TerminalText.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalText, EscapesControlCharactersAndBackslashes)
{
    const struct
    {
        const char *name;
        QByteArray text;
        QByteArray escaped;
    } rows[] = {
        {"plain name", "praxis.db", "praxis.db"},
        {"umlauts and a no-break space", "Pr\xc3\xbc" "fung\xc2\xa0" "1.db", "Pr\xc3\xbc" "fung\xc2\xa0" "1.db"},
        {"line feed", "a\nDateiname : b", "a\\nDateiname : b"},
        {"carriage return", "a\rb", "a\\rb"},
        {"backslash", "a\\nb", "a\\\\nb"},
        {"escape sequence", "\x1b[2J\x1b]0;Titel\x07", "\\x1b[2J\\x1b]0;Titel\\x07"},
        {"tab, NUL and DEL", QByteArray("\t\0\x7f", 3), "\\x09\\x00\\x7f"},
        {"C1 controls in UTF-8", "\xc2\x9b" "31m\xc2\x85\xc2\x80\xc2\x9f", "\\x9b31m\\x85\\x80\\x9f"},
        {"bytes that are not UTF-8", "bad\xff\xc2", "bad\xff\xc2"},
        {"a lead byte before a letter", "\xc2" "A", "\xc2" "A"},
        {"right-to-left override", "praxis\xe2\x80\xae" "bd.exe", "praxis\\u202Ebd.exe"},
        {"every direction control", "\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9",
         "\\u061C\\u200E\\u200F\\u202A\\u2066\\u2069"},
        {"neighbours of the direction controls", "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b",
         "\xe2\x80\x8d\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b"},
        {"a direction control cut short", "a\xe2\x80", "a\xe2\x80"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Terminal::escaped(row.text), row.escaped);
        const bool changed = row.escaped != row.text;
        EXPECT_EQ(Terminal::line(row.text), (changed ? QByteArray("\\") : QByteArray()) + row.escaped);
    }
}

TEST(TerminalText, TextGivesTheSameAsItsUtf8)
{
    const QString text = QStringLiteral("Stelle\u009b2J\nZeitpunkt: \u00e4\\");
    EXPECT_EQ(Terminal::escaped(text), QStringLiteral("Stelle\\x9b2J\\nZeitpunkt: \u00e4\\\\"));
    EXPECT_EQ(Terminal::line(text), "\\" + Terminal::escaped(text).toUtf8());
    EXPECT_EQ(Terminal::line(QStringLiteral("Zeitstempel: gültig")), QStringLiteral("Zeitstempel: gültig").toUtf8());
}

// Messages and the sheet's text keep their own lines and backslashes; what
// is in the lines is escaped, and what escaped() wrote stays as it is.
TEST(TerminalText, VisibleKeepsLinesAndBackslashes)
{
    EXPECT_EQ(Terminal::visible(QStringLiteral("Datei:\r\npraxis\u202Ebd.exe\nStelle\tA\\B")),
              QStringLiteral("Datei:\r\npraxis\\u202Ebd.exe\nStelle\\x09A\\B"));
    EXPECT_EQ(Terminal::visibleLine(QStringLiteral("Zweite\nZeile\r\u202E\\b")), QStringLiteral("Zweite\\nZeile\\r\\u202E\\b"));
    const QString name = Terminal::escaped(QStringLiteral("Zweite\nZeile\u202E"));
    EXPECT_EQ(Terminal::visible(QStringLiteral("Stelle: ") + name), QStringLiteral("Stelle: ") + name);
}

} // namespace
