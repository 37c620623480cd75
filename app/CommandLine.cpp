#include "app/CommandLine.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstring>

namespace CommandLine {

namespace {

// Options that QGuiApplication and QApplication read, with one dash or two.
const char *const QtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                          "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                          "display", "geometry", "style", "stylesheet", "name", "title",
                                          "visual", "qmljsdebugger", "fontengine", "dialogs"};
const char *const QtFlags[] = {"reverse", "widgetcount", "sync", "nograb", "dograb", "testability"};

// The option's name without its dashes and without "=value"; empty when arg
// is no option.
QString optionName(const QString &arg)
{
    if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-"))
        return {};
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    return name.left(name.indexOf(QLatin1Char('=')));
}

bool listed(const QString &name, const auto &list)
{
    for (const char *option : list)
        if (name == QLatin1String(option))
            return true;
    return false;
}

Start error(const QString &problem)
{
    Start start;
    start.mode = Mode::Error;
    start.problem = problem;
    return start;
}

} // namespace

Start parse(int argc, char **argv)
{
    Start start;
    if (argc > 0)
        start.qtArguments.push_back(argv[0]);
    bool help = false;
    bool versionWanted = false;
    bool check = false;
    bool archive = false;
    bool optionsEnded = false;
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        const QString name = optionsEnded ? QString() : optionName(arg);
        if (optionsEnded || name.isEmpty()) {
            if (!optionsEnded && arg == QLatin1String("--"))
                optionsEnded = true;
            else
                paths << arg;
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            help = true;
        } else if (arg == QLatin1String("--version")) {
            versionWanted = true;
        } else if (arg == QLatin1String("--pruefen")) {
            check = true;
        } else if (arg == QLatin1String("--archiv")) {
            archive = true;
        } else if (listed(name, QtOptionsWithValue)) {
            start.qtArguments.push_back(argv[i]);
            if (!arg.contains(QLatin1Char('='))) {
                if (i + 1 >= argc)
                    return error(QStringLiteral("Nach der Option „%1“ fehlt ihr Wert.").arg(arg));
                start.qtArguments.push_back(argv[++i]);
            }
        } else if (listed(name, QtFlags) && !arg.contains(QLatin1Char('='))) {
            start.qtArguments.push_back(argv[i]);
        } else {
            return error(QStringLiteral("Unbekannte Option „%1“.").arg(arg));
        }
    }
    if (help || versionWanted) {
        start.mode = help ? Mode::Help : Mode::Version;
        return start;
    }
    if (paths.size() > 1)
        return error(QStringLiteral("Es kann nur eine Datei angegeben werden, nicht %1.").arg(paths.size()));
    if (check && archive)
        return error(QStringLiteral("--pruefen und --archiv gehen nicht zusammen."));
    start.mode = check ? Mode::Check : archive ? Mode::Archive : Mode::Window;
    if (!paths.isEmpty())
        start.path = QFileInfo(paths.first()).absoluteFilePath();
    return start;
}

QString usage()
{
    return QStringLiteral("Aufruf: belegwerk [DATEI]\n"
                          "        belegwerk --pruefen [BELEG____.txt]\n"
                          "        belegwerk --archiv [ORDNER]\n");
}

QString help()
{
    return usage()
        + QStringLiteral(
               "\n"
               "Ohne Angabe öffnet sich das Hauptfenster. Mit DATEI ist diese Datei gleich gewählt\n"
               "und ihre Prüfsummen werden berechnet; ist DATEI ein Beleg von Belegwerk, fragt das\n"
               "Programm zuerst, ob es den Beleg prüfen soll; ist DATEI ein Ordner, fragt es, ob es\n"
               "eine Liste der Prüfsummen aller Dateien darin erstellen und belegen soll.\n"
               "\n"
               "  --pruefen [BELEG]  Prüft einen Beleg in einem eigenen Fenster: rechnet die\n"
               "                     Prüfsummen der zugehörigen Datei neu und vergleicht sie mit\n"
               "                     dem Beleg. Ohne BELEG wird er zuerst ausgewählt. Das Fenster\n"
               "                     ist das einzige; wer es schließt, beendet das Programm.\n"
               "  --archiv [ORDNER]  Prüft jeden Beleg im ORDNER und darunter in einem eigenen\n"
               "                     Fenster mit einer Zeile je Beleg. Ohne ORDNER wird er zuerst\n"
               "                     ausgewählt. Wer das Fenster schließt, beendet das Programm.\n"
               "  -h, --help         Zeigt diese Hilfe.\n"
               "  --version          Zeigt die Version.\n"
               "\n"
               "Die Zeile „Haval“ ist HAVAL-256 mit 5 Durchgängen, in der Variante mit dem\n"
               "Auffüllbyte 0x80, die der Beleg schon immer trägt. Programme, die der\n"
               "veröffentlichten Auffüllung (0x01) folgen, etwa PHPs „haval256,5“, ergeben\n"
               "für dieselbe Datei einen anderen Wert. „Beleg prüfen“ und belegwerk-digest\n"
               "prüfen ihn.\n"
               "\n"
               "Optionen von Qt wie -platform, -style oder -display gehen an Qt weiter.\n"
               "\n"
               "Rückgabewert mit --pruefen: 0 unverändert, 1 Abweichung, 2 keine Prüfung möglich\n"
               "oder falscher Aufruf; mit --archiv ebenso für alle Belege (1 vor 2). Ist keine grafische Anzeige erreichbar, endet belegwerk mit\n"
               "einer Meldung und dem Rückgabewert 2.\n");
}

QString version()
{
    return QStringLiteral("belegwerk " BELEGWERK_VERSION "\n");
}

} // namespace CommandLine
