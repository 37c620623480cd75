// belegwerk-digest-man TEMPLATE OUTPUT: writes belegwerk-digest's manual page,
// with the option table's entries in place of the template's line
// ".\" @OPTIONS@". Runs at build time; it is not installed.
#include "app/digest_command/Options.h"

#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("Usage: belegwerk-digest-man TEMPLATE OUTPUT\n", stderr);
        return 2;
    }
    QFile in(QFile::decodeName(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "belegwerk-digest-man: cannot read %s\n", argv[1]);
        return 1;
    }
    QByteArray page;
    int markers = 0;
    for (const QByteArray &line : in.readAll().split('\n')) {
        if (line.startsWith(".\\\" @OPTIONS@")) {
            page += DigestCommand::manOptions().toUtf8();
            ++markers;
        } else {
            page += line + '\n';
        }
    }
    page.chop(1); // split() gave one more line than the file has newlines
    if (markers != 1) {
        std::fprintf(stderr, "belegwerk-digest-man: %s needs exactly one line .\\\" @OPTIONS@\n", argv[1]);
        return 1;
    }
    QFile target(QFile::decodeName(argv[2]));
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(page) != page.size()) {
        std::fprintf(stderr, "belegwerk-digest-man: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
