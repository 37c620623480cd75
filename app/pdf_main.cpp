// belegwerk-pdf: the maker of the printed page as a PDF, a program of its own
// that belegwerk-digest --pdf starts in its place (exec). The page needs Qt's
// GUI application, its fonts and the QR code library; in a program of their
// own they are loaded only when a PDF is made, and belegwerk-digest's other
// runs start without them.
//     belegwerk-pdf -- SHEET...
// The exit status and the messages are those of belegwerk-digest --pdf.
#include "app/digest_command/Modes.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QList>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 3 || std::strcmp(argv[1], "--") != 0) {
        std::fputs("belegwerk-pdf: wird von belegwerk-digest --pdf gestartet: belegwerk-pdf -- BELEG...\n", stderr);
        return 2;
    }
    QList<QByteArray> sheets;
    for (int i = 2; i < argc; ++i)
        sheets << QByteArray(argv[i]);
    // The page is laid out with fonts, which need Qt's GUI application;
    // offscreen, it needs no display. Qt sees the program's name only, so
    // that no sheet's name is taken for one of its options.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own notes in English (where XDG_RUNTIME_DIR is not set, as for
    // root or cron: "QStandardPaths: XDG_RUNTIME_DIR not set, …") stay out of
    // the command's German output; its errors do not.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fputs((qFormatLogMessage(type, context, message) + QLatin1Char('\n')).toLocal8Bit().constData(),
                       stderr);
    });
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    return DigestCommand::writePdfs(sheets);
}
