#include "app/digest_command/Options.h"

#include <QFile>

#include <openssl/objects.h>

#include <array>

namespace DigestCommand {

namespace {

bool takeCheck(Arguments &a, const QByteArray &, QString *)
{
    a.given.check = true;
    return true;
}

bool takeDataFile(Arguments &a, const QByteArray &value, QString *)
{
    a.dataFileGiven = true;
    a.dataFile = value;
    return true;
}

bool takeFolderPath(Arguments &a, const QByteArray &value, QString *)
{
    a.folderPathGiven = true;
    a.folderPath = value;
    return true;
}

bool takeOutput(Arguments &a, const QByteArray &value, QString *)
{
    a.outputGiven = true;
    a.output = value;
    return true;
}

bool takePdf(Arguments &a, const QByteArray &, QString *)
{
    a.given.pdf = true;
    return true;
}

bool takeFolder(Arguments &a, const QByteArray &value, QString *problem)
{
    if (a.given.folder) {
        *problem = QStringLiteral("--ordner nimmt genau einen Ordner.");
        return false;
    }
    a.given.folder = true;
    a.folder = value;
    return true;
}

bool takeSheetFile(Arguments &a, const QByteArray &value, QString *problem)
{
    if (a.given.sheet) {
        *problem = QStringLiteral("--beleg nimmt genau eine Datei.");
        return false;
    }
    a.given.sheet = true;
    a.sheetFile = value;
    return true;
}

bool takeAuthority(Arguments &a, const QByteArray &value, QString *)
{
    a.given.stamp = true;
    a.authority = shown(value);
    return true;
}

bool takeRenewal(Arguments &a, const QByteArray &value, QString *)
{
    a.given.renew = true;
    a.authority = shown(value);
    return true;
}

bool takeLead(Arguments &a, const QByteArray &value, QString *problem)
{
    bool number = false;
    const int months = value.toInt(&number);
    if (!number || months < 0 || months > 120) {
        *problem = QStringLiteral("--vorlauf nimmt eine Zahl von Monaten zwischen 0 und 120, nicht „%1“.").arg(shown(value));
        return false;
    }
    a.leadGiven = true;
    a.leadMonths = months;
    return true;
}

bool takeNow(Arguments &a, const QByteArray &, QString *)
{
    a.renewNow = true;
    return true;
}

bool takeHash(Arguments &a, const QByteArray &value, QString *problem)
{
    const QByteArray name = value.toLower();
    a.renewDigest = name == "sha256" ? NID_sha256 : name == "sha384" ? NID_sha384 : name == "sha512" ? NID_sha512 : 0;
    if (a.renewDigest == 0) {
        *problem = QStringLiteral("--hash nimmt sha256, sha384 oder sha512, nicht „%1“.").arg(shown(value));
        return false;
    }
    return true;
}

bool takeCaFile(Arguments &a, const QByteArray &value, QString *)
{
    a.caFileGiven = true;
    a.caFile = shown(value);
    return true;
}

bool takeJson(Arguments &a, const QByteArray &, QString *)
{
    a.json = true;
    return true;
}

bool takeReport(Arguments &a, const QByteArray &value, QString *)
{
    a.reportGiven = true;
    a.report = value;
    return true;
}

bool takeHelp(Arguments &a, const QByteArray &, QString *)
{
    a.given.help = true;
    return true;
}

bool takeVersion(Arguments &a, const QByteArray &, QString *)
{
    a.given.version = true;
    return true;
}

const char Usage[] = "Aufruf: belegwerk-digest DATEI...\n"
                     "        belegwerk-digest --check BELEG____.txt... [--tsa-ca CA-DATEI]\n"
                     "        belegwerk-digest --check SCAN [--datei DATEI] [--tsa-ca CA-DATEI]\n"
                     "        belegwerk-digest --check BELEG____.txt --ordner-pfad ORDNER\n"
                     "        belegwerk-digest --check ORDNER [--json] [--bericht BERICHT.pdf] [--tsa-ca CA-DATEI]\n"
                     "        belegwerk-digest --pdf BELEG____.txt...\n"
                     "        belegwerk-digest --timestamp ADRESSE [--tsa-ca CA-DATEI] DATEI...\n"
                     "        belegwerk-digest --erneuern ADRESSE [--tsa-ca CA-DATEI] [--vorlauf MONATE]\n"
                     "                         [--jetzt] [--hash sha512] PFAD...\n"
                     "        belegwerk-digest --ordner ORDNER [--ausgabe DATEI]\n"
                     "        belegwerk-digest --beleg DATEI [--timestamp ADRESSE [--tsa-ca CA-DATEI]]\n";

// --help: the usage, this, the option table's lines, the exit statuses.
const char HelpIntro[] =
    "\n"
    "Ohne Option: zeigt die fünf Prüfsummen jeder DATEI, wie sie auf dem Beleg stehen.\n"
    "Hat ein anderes Programm die DATEI gerade zum Schreiben geöffnet, gibt es für sie\n"
    "keine Prüfsummen, sondern eine Meldung.\n"
    "\n"
    "Die Zeile „Haval“ ist HAVAL-256 mit 5 Durchgängen, in der Variante mit dem\n"
    "Auffüllbyte 0x80, die der Beleg schon immer trägt. Programme, die der\n"
    "veröffentlichten Auffüllung (0x01) folgen, etwa PHPs „haval256,5“, ergeben\n"
    "für dieselbe Datei einen anderen Wert. --check und „Beleg prüfen“ prüfen ihn.\n"
    "\n";

const char HelpStatus[] =
    "\n"
    "Rückgabewert:\n"
    "  Prüfsummen:   0 alle Dateien gelesen, 1 eine Datei nicht lesbar oder gerade zum\n"
    "                Schreiben geöffnet, 2 falscher Aufruf\n"
    "  --check:      0 unverändert, 1 Abweichung, ungültiger Zeitstempel oder\n"
    "                eine Datei des Ordners anders als in der Liste,\n"
    "                2 Beleg oder Datei nicht verwendbar, falscher Aufruf,\n"
    "                3 unverändert nur nach dem QR-Code eines Scans, dessen gedruckter\n"
    "                Text nicht lesbar ist; bei mehreren Belegen zählt 1 vor 2 vor 3\n"
    "                vor 0. Ein QR-Code, der dem gedruckten Text widerspricht, ist 1.\n"
    "  --check ORDNER: 0 alle Belege unverändert, 1 ein Beleg abweichend,\n"
    "                2 ein Beleg nicht prüfbar (und keiner abweichend) oder kein\n"
    "                Beleg gefunden, falscher Aufruf\n"
    "  --timestamp:  0 gespeichert, 1 abgelehnt, Antwort unbrauchbar oder nicht\n"
    "                prüfbar, 2 keine Antwort, Zeitstempel oder Nachweis schon\n"
    "                vorhanden oder nicht speicherbar, falscher Aufruf\n"
    "  --erneuern:   0 alles erneuert oder nicht fällig, 1 ein Nachweis ungültig,\n"
    "                abgelaufen oder nicht prüfbar, ein Zeitstempel abgelehnt,\n"
    "                2 keine Antwort, nichts gefunden, nicht speicherbar,\n"
    "                falscher Aufruf\n"
    "  --pdf:        0 gespeichert, 1 nicht speicherbar, 2 Beleg nicht verwendbar,\n"
    "                PDF schon vorhanden, falscher Aufruf\n"
    "                Bei mehreren Belegen geht 1 vor 2 vor 0.\n"
    "  --ordner:     0 gespeichert, 1 eine Datei nicht lesbar, verändert oder gerade\n"
    "                zum Schreiben geöffnet, Ordner leer, Liste nicht speicherbar\n"
    "                oder --ausgabe schon vorhanden, 2 falscher Aufruf\n"
    "  --beleg:      0 gespeichert, 1 Datei nicht lesbar, verändert oder gerade zum\n"
    "                Schreiben geöffnet, Beleg nicht speicherbar, 2 Beleg schon\n"
    "                vorhanden, Name nicht verwendbar, falscher Aufruf; mit\n"
    "                --timestamp zuerst 1, dann 2 von Beleg und Zeitstempel\n";

} // namespace

const QString OnlyWithFolder = QStringLiteral("--json und --bericht gelten nur zusammen mit --check ORDNER.");

namespace {

// The help text of a row starts in this column.
constexpr qsizetype HelpColumn = 23;

const Option *optionNamed(const QString &name)
{
    for (const Option &option : options())
        if (option.names.contains(name))
            return &option;
    return nullptr;
}

// The mode the given options choose, with the rules of which go together.
bool resolveMode(Arguments &a, QString *problem)
{
    const Arguments::Given &given = a.given;
    if (given.help || given.version) {
        a.mode = given.help ? Arguments::Mode::Help : Arguments::Mode::Version;
        return true;
    }
    if (given.sheet) {
        if (given.check || given.pdf || given.folder || a.json || a.dataFileGiven || !a.files.isEmpty()
            || a.reportGiven || a.sheetFile.isEmpty() || (a.caFileGiven && (!given.stamp || a.caFile.isEmpty()))) {
            *problem = QStringLiteral("--beleg nimmt genau eine Datei und geht nur mit --timestamp und --tsa-ca zusammen.");
            return false;
        }
        a.mode = Arguments::Mode::Sheet;
        return true;
    }
    if (given.check && given.stamp) {
        *problem = QStringLiteral("--check und --timestamp gehen nicht zusammen.");
        return false;
    }
    if (given.renew && (given.check || given.stamp || given.pdf || given.folder || a.dataFileGiven)) {
        *problem = QStringLiteral("--erneuern geht nur zusammen mit --tsa-ca, --vorlauf, --jetzt und --hash.");
        return false;
    }
    if (!given.renew && (a.leadGiven || a.renewNow || a.renewDigest != 0)) {
        *problem = QStringLiteral("--vorlauf, --jetzt und --hash gelten nur zusammen mit --erneuern.");
        return false;
    }
    if (given.pdf && (given.check || given.stamp)) {
        *problem = QStringLiteral("--pdf geht nicht zusammen mit --check oder --timestamp.");
        return false;
    }
    if (given.folder) {
        if (given.check || given.stamp || given.pdf || a.caFileGiven || a.dataFileGiven || a.folderPathGiven
            || !a.files.isEmpty()) {
            *problem = QStringLiteral("--ordner nimmt genau einen Ordner und geht nur mit --ausgabe zusammen.");
            return false;
        }
        if (a.outputGiven && a.output.isEmpty()) {
            *problem = QStringLiteral("Nach --ausgabe fehlt die Datei.");
            return false;
        }
        a.mode = Arguments::Mode::Folder;
        return true;
    }
    a.mode = given.check ? Arguments::Mode::Check
        : given.stamp    ? Arguments::Mode::Stamp
        : given.renew    ? Arguments::Mode::Renew
        : given.pdf      ? Arguments::Mode::Pdf
                         : Arguments::Mode::Digests;
    if (a.outputGiven) {
        *problem = QStringLiteral("--ausgabe DATEI gilt nur zusammen mit --ordner.");
        return false;
    }
    if (a.folderPathGiven && (a.mode != Arguments::Mode::Check || a.files.size() != 1 || a.folderPath.isEmpty())) {
        *problem = QStringLiteral("--ordner-pfad ORDNER gilt nur zusammen mit --check und genau einem Beleg.");
        return false;
    }
    if (a.dataFileGiven && (a.mode != Arguments::Mode::Check || a.files.size() != 1 || a.dataFile.isEmpty())) {
        *problem = QStringLiteral("--datei DATEI gilt nur zusammen mit --check und genau einem Beleg oder Scan.");
        return false;
    }
    if (a.caFileGiven && (a.mode == Arguments::Mode::Digests || a.mode == Arguments::Mode::Pdf)) {
        *problem = QStringLiteral("--tsa-ca gilt nur zusammen mit --check, --timestamp oder --erneuern.");
        return false;
    }
    if ((a.json || a.reportGiven) && (a.mode != Arguments::Mode::Check || (a.reportGiven && a.report.isEmpty()))) {
        *problem = OnlyWithFolder;
        return false;
    }
    if (a.caFileGiven && a.caFile.isEmpty()) {
        *problem = QStringLiteral("Nach --tsa-ca fehlt die CA-Datei.");
        return false;
    }
    if (a.files.isEmpty()) {
        *problem = a.mode == Arguments::Mode::Stamp  ? QStringLiteral("--timestamp braucht mindestens eine DATEI.")
            : a.mode == Arguments::Mode::Renew       ? QStringLiteral("--erneuern braucht mindestens eine Datei oder einen Ordner.")
                                                     : QStringLiteral("Es fehlt, was geprüft werden soll.");
        return false;
    }
    return true;
}

// A name as the manual page writes it: every hyphen a minus sign.
QString roff(QString text)
{
    return text.replace(QLatin1Char('-'), QLatin1String("\\-"));
}

} // namespace

std::span<const Option> options()
{
    // In the order of --help and of the manual page.
    static const std::array table{
    Option{{QStringLiteral("-c"), QStringLiteral("--check")},
     {},
     {},
     takeCheck,
     "Rechnet die Prüfsummen der Datei, die ein gespeicherter Beleg\n"
     "bezeugt, neu und vergleicht sie mit dem Beleg. Liegt neben der\n"
     "Datei ein Zeitstempel DATEI____.tsr, wird er mitgeprüft:\n"
     "„gültig“, „UNGÜLTIG“ (gehört zu einer anderen Datei oder ist\n"
     "gefälscht) oder „nicht prüfbar“ (kein vertrauenswürdiges\n"
     "CA-Zertifikat, oder keine lesbare Zeitstempel-Datei). Liegt dort\n"
     "ein Nachweis DATEI____.ers, wird er an seiner Stelle geprüft,\n"
     "jeder Zeitstempel seiner Kette.\n"
     "Statt der Druckdatei geht auch ein SCAN oder Foto des\n"
     "Ausdrucks (PNG, JPEG, TIFF oder PDF, alle Seiten): die Werte\n"
     "kommen dann aus dem QR-Code auf der Seite, und die Datei\n"
     "wird neben dem Scan unter dem Namen im Code gesucht.\n"
     "Ist die Datei eine Liste der Prüfsummen eines Ordners und\n"
     "unverändert, wird danach jeder Eintrag des Ordners verglichen;\n"
     "jeder Unterschied (Datei verändert, fehlt, neu, nicht lesbar;\n"
     "Verknüpfung, übersprungener Eintrag oder leerer Ordner anders)\n"
     "steht in einer Zeile.\n"
     "Statt Belegen ein ORDNER: jeder Beleg darin und darunter wird\n"
     "so geprüft (Verknüpfungen nicht verfolgt), eine Zeile je Beleg\n"
     "mit Ergebnis, Beleg, Datei und Zeitstempel, dann die Zahlen.\n"
     "Eine Datei, die mehrere Belege bezeugen, wird einmal gelesen.",
     R"roff(Prüft jeden
.IR BELEG :
die Druckdatei
.IB DATEI ____.txt\fR,
die
.B belegwerk
neben der Datei gespeichert hat.
.B belegwerk\-digest
berechnet die Prüfsummen von
.I DATEI
erneut, gibt für jede der fünf „stimmt überein“ oder „ABWEICHUNG“ aus
(„FEHLT auf dem Beleg, kann nicht bestätigt werden“, wenn der Beleg sie nicht
trägt) und schließt mit „Ergebnis: Die Datei ist unverändert.“ oder
„Ergebnis: Die Datei stimmt NICHT mit dem Beleg überein!“.
Liegt neben der Datei ein Zeitstempel
.IB DATEI ____.tsr\fR,
wird er gegen den SHA\-256\-Wert aus demselben Lesen mitgeprüft:
„gültig“, „UNGÜLTIG“ (er gehört zu einem anderen Inhalt oder ist gefälscht;
das zählt als Abweichung, bei gleichen Prüfsummen mit dem Ergebnis „Die Datei
stimmt mit dem Beleg überein, ihr Zeitstempel aber ist UNGÜLTIG!“) oder „nicht
prüfbar“ (kein vertrauenswürdiges CA\-Zertifikat oder keine lesbare
Zeitstempel\-Datei; das ändert am Ergebnis nichts).
Liegt neben der Datei ein Nachweis
.IB DATEI ____.ers
(siehe
.BR \-\-erneuern ),
wird er an Stelle des Zeitstempels geprüft: jeder Zeitstempel seiner Kette,
jeder gültig zur Zeit des Zeitstempels, der ihn erneuert hat, der neueste
jetzt, etwa „Zeitstempel: gültig, gesichert seit 17.12.2026, erneuert 3\-mal,
Erneuerung fällig ab 01.06.2031“; ist der neueste abgelaufen, „Zeitstempel:
abgelaufen, nicht mehr gesichert seit …“, was als ungültig zählt.
.IP
Statt der Druckdatei kann
.I BELEG
auch ein Scan oder Foto des gedruckten Belegs sein
.RI ( SCAN ):
ein Bild (PNG, JPEG, TIFF) oder ein PDF, dessen Seiten mit 300 dpi gelesen
werden.
Die Werte kommen dann aus dem QR\-Code unter dem Text, und die Ausgabe sagt
das in der Zeile „Quelle     : Werte aus dem Code des Ausdrucks“.
Die Datei wird neben dem Scan unter dem Namen im Code gesucht.
Ein Scan ohne Code, mit mehreren Codes, mit dem Code eines anderen
Programms oder einer unbekannten Fassung ergibt eine Meldung, die das nennt,
und kein Ergebnis.
.IP
Ist die Datei eine Liste der Prüfsummen eines Ordners (ihre erste Zeile nennt
den Ordner, siehe
.BR \-\-ordner )
und stimmt sie mit dem Beleg überein, prüft
.B belegwerk\-digest
danach jeden Eintrag des Ordners, der neben der Liste unter dem Namen aus ihrer
ersten Zeile liegt (auch wenn die Liste mit Datum umbenannt wurde), oder des mit
.B \-\-ordner\-pfad
genannten Ordners.
Jeder Unterschied steht in einer Zeile: eine Datei „verändert“, „fehlt“, „neu“
(nicht in der Liste) oder „nicht lesbar“; eine Verknüpfung „mit anderem Ziel“,
„fehlt“ oder „neu“; ein übersprungener Eintrag (FIFO, Socket, Gerät) „anderer
Art“, „fehlt“ oder „neu“; ein leerer Ordner „fehlt“ oder „neu“; „ist eine
Verknüpfung“, wo die Liste eine Datei oder einen Ordner nennt (keiner
Verknüpfung wird gefolgt). Etwa:
.RS
.PP
.nf
\&./Briefe/an Herrn B.txt: verändert
.fi
.PP
.RE
.IP
mit dem Namen so geschrieben wie in der Liste (ein Rückstrich, ein
Zeilenumbruch und ein Wagenrücklauf als \e\e, \en und \er, die Zeile beginnt
dann mit \e); andere Steuerzeichen erscheinen als \exhh.
Es folgen die Zahlen und „Ergebnis: Der Ordner ist unverändert.“ oder
„Ergebnis: Der Ordner stimmt NICHT mit dem Beleg überein!“.
Eine Liste, die nicht mehr mit ihrem Beleg übereinstimmt, gilt als Abweichung;
ihren Einträgen wird nicht vertraut, der Ordner wird nicht geprüft.
.IP
Ist statt der Belege ein
.I ORDNER
genannt, prüft
.B belegwerk\-digest
jeden Beleg in ihm und in allen Ordnern darunter so, wie es einen einzelnen
prüft (die Datei, ihren Zeitstempel, bei einer Liste den Ordner Datei für
Datei).
Symbolischen Verknüpfungen folgt es nicht.
Ein Beleg ist jede Datei, deren Inhalt einer ist, wie immer sie heißt: Dateien
auf
.B ____.txt
werden zuerst gelesen und bekommen immer eine Zeile, andere Dateien nur, wenn
sie ein Beleg sind (geöffnet werden dafür nur Dateien bis 1 MiB).
Der Beleg unter anderem Namen nennt seine Datei, die neben ihm gesucht wird.
Für jeden Beleg steht eine Zeile wie
.RS
.PP
.nf
unverändert   Beleg: /archiv/praxis.db____.txt  Datei: /archiv/praxis.db  Zeitstempel: gültig
.fi
.PP
.RE
.IP
mit dem Ergebnis („unverändert“, „abweichend“ oder „nicht prüfbar“, dann mit
dem Grund statt Datei und Zeitstempel) und dem Zeitstempel („gültig“,
„UNGÜLTIG“, „nicht prüfbar“ oder „keiner“), maskiert wie die anderen Zeilen.
Es folgen die Zahlen und eine Zeile „Ergebnis: …“.
Eine Datei, die mehrere Belege bezeugen, wird einmal gelesen.
Ist die Standardfehlerausgabe ein Terminal, zeigt dort eine Zeile, wie viele
Bytes von allen gelesen sind, die Datei und die verbleibende Zeit.
In den Ordner wird nichts geschrieben.
)roff",},
    Option{{QStringLiteral("--datei")},
     QStringLiteral("DATEI"),
     QStringLiteral("die Datei"),
     takeDataFile,
     "Prüft bei --check mit genau einem Beleg oder Scan diese DATEI\n"
     "statt der Datei neben dem Beleg.",
     R"roff(Prüft bei
.B \-\-check
mit genau einem
.I BELEG
oder
.I SCAN
diese
.I DATEI
statt der Datei neben dem Beleg, etwa wenn der Scan in einem anderen Ordner
liegt.
)roff",},
    Option{{QStringLiteral("--pdf")},
     {},
     {},
     takePdf,
     "Speichert zu jedem BELEG____.txt die Seite, die „Drucken …“\n"
     "druckt (Text und QR-Code), als BELEG____.pdf daneben. Ein\n"
     "vorhandenes PDF wird nicht ersetzt.",
     R"roff(Speichert zu jedem
.I BELEG
.RB ( DATEI ____.txt)
die Seite, die „Drucken …“ in
.B belegwerk
druckt \(em den Text und darunter den QR\-Code mit denselben Werten \(em als
.IB DATEI ____.pdf
daneben, zum Archivieren oder Versenden.
Ein vorhandenes PDF wird nie ersetzt.
Braucht keine Anzeige.
)roff",},
    Option{{QStringLiteral("--ordner")},
     QStringLiteral("ORDNER"),
     QStringLiteral("der Ordner"),
     takeFolder,
     "Erstellt die Liste der Prüfsummen (SHA-256) aller Dateien im\n"
     "ORDNER und darunter, im Format von sha256sum, speichert sie als\n"
     "ORDNER____manifest.sha256 neben dem Ordner und zeigt ihre fünf\n"
     "Prüfsummen wie für eine Datei. Eine vorhandene Liste wird nicht\n"
     "ersetzt: die neue bekommt dann einen Namen mit Datum\n"
     "(ORDNER____manifest.sha256__JJJJMMTT_hh_mm_ss), der genannt wird.\n"
     "Prüfen ohne Belegwerk: im ORDNER\n"
     "sha256sum -c ../ORDNER____manifest.sha256",
     R"roff(Erstellt die Liste der SHA\-256\-Prüfsummen aller regulären Dateien im
.I ORDNER
und in allen Ordnern darunter und speichert sie als
.IB ORDNER ____manifest.sha256
neben dem Ordner; dann zeigt es ihre fünf Prüfsummen wie für eine Datei.
Die Liste hat das Format von
.BR sha256sum (1)
(Namen mit Rückstrich, Zeilenumbruch oder Wagenrücklauf geschrieben wie dort),
nach Pfad geordnet; Kommentarzeilen mit
.B #
stehen vorn: die erste nennt den Ordner, die zweite die Fassung der Liste,
weitere nennen symbolische Verknüpfungen mit ihrem Ziel (ihnen wird nicht
gefolgt), übersprungene Einträge wie FIFOs mit ihrer Art und leere Ordner.
Ohne Belegwerk prüft man sie im Ordner mit
.BI "sha256sum \-c \-\-strict ../" ORDNER ____manifest.sha256\fR.
Kann eine Datei nicht gelesen werden, ändert sie sich während des Lesens oder
hat ein anderes Programm sie zum Schreiben geöffnet oder gesperrt (das wird für
alle Dateien zusammen vor und nach dem Lesen nachgesehen), wird keine Liste
gespeichert.
Ob die Liste sich dort speichern lässt (der Ordner darüber ist beschreibbar,
der Name nicht zu lang, dort steht kein Ordner), wird vor dem Lesen geprüft.
Eine vorhandene Liste wird nie ersetzt: die neue wird dann unter
.IB ORDNER ____manifest.sha256__ JJJJMMTT_hh_mm_ss
gespeichert, und
.B belegwerk\-digest
nennt den Namen.
)roff",},
    Option{{QStringLiteral("--ausgabe")},
     QStringLiteral("DATEI"),
     QStringLiteral("die Datei"),
     takeOutput,
     "Speichert die Liste bei --ordner als DATEI statt neben dem\n"
     "Ordner, etwa wenn der Ordner darüber nicht beschreibbar ist.\n"
     "Eine vorhandene DATEI wird nicht ersetzt.",
     R"roff(Speichert die Liste bei
.B \-\-ordner
als
.I DATEI
statt neben dem Ordner, etwa beim obersten Ordner eines Sicherungslaufwerks,
dessen Ordner darüber nicht beschreibbar ist.
Eine vorhandene
.I DATEI
wird nie ersetzt.
Beim Prüfen ihres Belegs nennt
.B \-\-ordner\-pfad
den Ordner.
)roff",},
    Option{{QStringLiteral("--ordner-pfad")},
     QStringLiteral("ORDNER"),
     QStringLiteral("der Ordner"),
     takeFolderPath,
     "Prüft bei --check mit genau einem Beleg einer Liste der\n"
     "Prüfsummen diesen ORDNER statt des Ordners neben der Liste,\n"
     "etwa einen umbenannten oder auf ein anderes Laufwerk\n"
     "zurückgespielten.",
     R"roff(Prüft bei
.B \-\-check
mit genau einem
.I BELEG
einer Liste der Prüfsummen diesen
.I ORDNER
statt des Ordners neben der Liste, etwa einen umbenannten, einen auf ein
anderes Laufwerk zurückgespielten oder einen, dessen Liste mit
.B \-\-ausgabe
anderswo gespeichert wurde.
Die Ausgabe nennt in der Zeile „Ordner“ den Ordner, der gelesen wurde.
)roff",},
    Option{{QStringLiteral("--beleg")},
     QStringLiteral("DATEI"),
     QStringLiteral("die Datei"),
     takeSheetFile,
     "Speichert den Beleg der DATEI als DATEI____.txt daneben, wie\n"
     "„Druckdatei erstellen“ ihn speichert, und nennt ihn. Ein\n"
     "vorhandener Beleg wird nicht ersetzt. Mit --timestamp folgt ein\n"
     "Zeitstempel auf dasselbe Lesen der Datei.",
     R"roff(Speichert den Beleg der
.I DATEI
als
.IB DATEI ____.txt
daneben, Byte für Byte so, wie
.B belegwerk
ihn mit „Druckdatei erstellen“ speichert, und gibt seinen Pfad aus: für eine
nächtliche Sicherung, die ihre Sicherungsdatei gleich selbst belegt.
Zeugen können den Ausdruck später unterschreiben.
Es gelten dieselben Ablehnungen wie im Fenster: hat ein anderes Programm die
Datei zum Schreiben geöffnet, ändert sie sich während oder nach dem Lesen,
enthält ihr Name einen Zeilenumbruch oder kein gültiges UTF\-8, oder wäre der
Name der Druckdatei zu lang, wird kein Beleg gespeichert.
Ein vorhandener Beleg wird nie ersetzt.
Mit
.B \-\-timestamp
.I ADRESSE
holt es danach einen Zeitstempel auf den SHA\-256\-Wert desselben Lesens und
speichert ihn als
.IB DATEI ____.tsr\fR;
ob er sich speichern lässt, wird vor dem Lesen geprüft.
)roff"},
    Option{{QStringLiteral("--timestamp")},
     QStringLiteral("ADRESSE"),
     QStringLiteral("die Adresse der Zeitstempelstelle"),
     takeAuthority,
     "Holt bei der Zeitstempelstelle unter ADRESSE (http:// oder\n"
     "https://, RFC 3161) einen Zeitstempel für DATEI, prüft ihn und\n"
     "speichert ihn als DATEI____.tsr. Nur der SHA-256-Wert der Datei\n"
     "verlässt den Rechner, nie die Datei. Ein vorhandener Zeitstempel\n"
     "wird nicht ersetzt; wer einen neuen will, entfernt den alten vorher.\n"
     "Mit mehreren Dateien: ein Zeitstempel für alle (ein Hash-Baum\n"
     "über ihre SHA-256-Werte, eine Anfrage) und neben jeder Datei ein\n"
     "Nachweis DATEI____.ers (RFC 4998), der mit --erneuern erneuert\n"
     "wird. Ein vorhandener Nachweis wird nicht ersetzt.",
     R"roff(Holt bei der Zeitstempelstelle unter
.I ADRESSE
.RB ( http://
oder
.BR https:// ,
nach RFC 3161) einen Zeitstempel für
.IR DATEI ,
prüft die Antwort und speichert sie als
.IB DATEI ____.tsr
neben der Datei.
Nur der SHA\-256\-Wert der Datei und eine Zufallszahl verlassen den Rechner,
nie die Datei.
Antwortet die Stelle nicht binnen 30 Sekunden, bricht
.B belegwerk\-digest
ab.
Ein vorhandener Zeitstempel wird nie ersetzt.
Ob er sich speichern lässt (der Name ist frei, auch von einem Link; der Ordner
nimmt eine Datei auf; der Name ist nicht zu lang), prüft
.B belegwerk\-digest
vor der Anfrage; die Stelle wird dann nicht gefragt.
.IP
Mit mehreren Dateien bildet
.B belegwerk\-digest
einen Hash\-Baum über ihre SHA\-256\-Werte, holt einen einzigen Zeitstempel
für seine Wurzel und speichert neben jeder Datei einen Nachweis
.IB DATEI ____.ers
(Evidence Record nach RFC 4998) mit dem Teil des Baums, der von ihrem Wert zur
Wurzel führt.
Eine Stelle, die je Zeitstempel abrechnet, berechnet so einen für alle.
Ob jeder Nachweis gespeichert werden kann (kein Nachweis unter dem Namen,
Platz im Ordner), wird vor der Anfrage geprüft; ein vorhandener wird nie
ersetzt.
)roff",},
    Option{{QStringLiteral("--erneuern")},
     QStringLiteral("ADRESSE"),
     QStringLiteral("die Adresse der Zeitstempelstelle"),
     takeRenewal,
     "Erneuert die Nachweise (DATEI____.ers) der genannten Dateien und\n"
     "der Ordner darunter, bevor ihre Zeitstempel schwach werden: wird\n"
     "ein Zertifikat des neuesten Zeitstempels binnen --vorlauf Monaten\n"
     "ungültig (oder mit --jetzt), deckt ein neuer Zeitstempel von\n"
     "ADRESSE den alten ab, eine Anfrage für alle. Ein Zeitstempel\n"
     "DATEI____.tsr ohne Nachweis wird zuerst zum Nachweis; er selbst\n"
     "bleibt. Ein abgelaufener Nachweis kann nicht mehr erneuert werden.",
     R"roff(Erneuert die Nachweise
.IB DATEI ____.ers
der genannten Dateien (oder der genannten Nachweise und Zeitstempel) und aller,
die in den genannten Ordnern und darunter liegen.
Fällig ist ein Nachweis, wenn ein Zertifikat in der Kette seines neuesten
Zeitstempels binnen
.B \-\-vorlauf
Monaten (ohne Angabe 12) abläuft, oder immer mit
.BR \-\-jetzt .
Die Zeitstempelstelle unter
.I ADRESSE
stempelt dann mit einer einzigen Anfrage einen Hash\-Baum über die Hash\-Werte
der letzten Zeitstempel aller fälligen Nachweise (Zeitstempel\-Erneuerung nach
RFC 4998); jeder Nachweis erhält den neuen Zeitstempel mit seinem Teil des
Baums.
Ein Zeitstempel
.IB DATEI ____.tsr
ohne Nachweis wird zuerst zum Nachweis, dessen erster Zeitstempel er ist; die
Datei
.B ____.tsr
bleibt, wie sie ist.
Jeder Nachweis wird vorher gegen seine Datei geprüft; ein ungültiger oder
abgelaufener wird nicht erneuert (eine Erneuerung nach dem Ablauf käme zu spät).
Die Zertifikate der Stelle werden in jeder Anfrage erbeten, damit der nächste
Zeitstempel sie mit abdeckt; Sperrinformationen (CRL, OCSP) werden nicht
aufbewahrt.
)roff",},
    Option{{QStringLiteral("--vorlauf")},
     QStringLiteral("MONATE"),
     QStringLiteral("die Zahl der Monate"),
     takeLead,
     "Bei --erneuern: so viele Monate vor dem Ablauf ist ein Nachweis\n"
     "fällig (ohne Angabe 12).",
     R"roff(Bei
.BR \-\-erneuern :
so viele Monate vor dem Ablauf eines Zertifikats des neuesten Zeitstempels
ist ein Nachweis fällig (0 bis 120, ohne Angabe 12).
)roff",},
    Option{{QStringLiteral("--jetzt")},
     {},
     {},
     takeNow,
     "Bei --erneuern: erneuert jeden Nachweis, auch wenn er nicht\n"
     "fällig ist.",
     R"roff(Bei
.BR \-\-erneuern :
erneuert jeden gefundenen Nachweis, ob fällig oder nicht.
)roff",},
    Option{{QStringLiteral("--hash")},
     QStringLiteral("VERFAHREN"),
     QStringLiteral("das Hash-Verfahren"),
     takeHash,
     "Bei --erneuern: Erneuerung des Hash-Baums mit einem neuen\n"
     "Verfahren (sha512), wenn das alte schwach wird. Liest dazu jede\n"
     "Datei; ihr neuer Wert wird mit dem der bisherigen Zeitstempel\n"
     "zusammen gestempelt.",
     R"roff(Bei
.BR \-\-erneuern :
Erneuerung des Hash\-Baums (RFC 4998) mit dem Verfahren
.I VERFAHREN
.RB ( sha512 ,
.B sha384
oder
.BR sha256 ),
wenn das bisherige schwach zu werden droht.
Jede Datei wird dazu gelesen; für jede wird der neue Hash\-Wert von Datei\-Wert
und Wert aller bisherigen Zeitstempel des Nachweises (in dieser Reihenfolge
aneinandergehängt) gestempelt, eine Anfrage für alle.
Der Nachweis erhält eine neue Kette; jeder Nachweis wird erneuert, ob fällig
oder nicht.
)roff",},
    Option{{QStringLiteral("--tsa-ca")},
     QStringLiteral("CA-DATEI"),
     QStringLiteral("die CA-Datei"),
     takeCaFile,
     "CA-Zertifikate (PEM), denen bei Zeitstempeln zuerst vertraut\n"
     "wird; danach den CA-Dateien, die zu früheren Zeitstempeln\n"
     "gemerkt wurden, zuletzt dem Zertifikatsspeicher des Systems.\n"
     "Die CA-Datei, die einen gespeicherten Zeitstempel bestätigt,\n"
     "wird für diese Zeitstempelstelle gemerkt (~/.config/Belegwerk).",
     R"roff(CA\-Zertifikate (PEM), denen bei Zeitstempeln zuerst vertraut wird; danach
den CA\-Dateien, die zu früheren Zeitstempeln gemerkt wurden, zuletzt dem
Zertifikatsspeicher des Systems.
Gilt nur zusammen mit
.BR \-\-check ,
.B \-\-timestamp
oder
.BR \-\-erneuern .
)roff",},
    Option{{QStringLiteral("--json")},
     {},
     {},
     takeJson,
     "Schreibt bei --check ORDNER statt der Zeilen ein JSON-Objekt\n"
     "je Beleg und eines für die Summe, jedes in einer Zeile\n"
     "(JSON Lines).",
     R"roff(Schreibt bei
.B \-\-check
.I ORDNER
statt der Zeilen ein JSON\-Objekt je Beleg und zuletzt eines für die Summe,
jedes in einer Zeile (JSON Lines), für Überwachung und Skripte.
Ein Beleg:
.B art
(„beleg“),
.B ergebnis
(„unverändert“, „abweichend“ oder „nicht prüfbar“, wie in den Zeilen),
.B beleg
und
.B datei
(die Pfade; leer, wenn keine Datei gelesen wurde),
.B zeitstempel
(„gültig“, „UNGÜLTIG“, „nicht prüfbar“ oder „keiner“) und
.B meldung
(das Ergebnis in Worten oder der Grund, warum der Beleg nicht prüfbar ist).
Die Summe:
.B art
(„summe“),
.BR ordner ,
.B belege
(die Zahl der Belege),
.BR unveraendert ,
.BR abweichend ,
.B nicht_pruefbar
(die Zahlen),
.B ergebnis
(die Zeile „Ergebnis: …“) und
.B rueckgabewert
(wie der des Aufrufs).
Namen, die kein gültiges UTF\-8 sind, stehen mit Ersatzzeichen darin.
)roff"},
    Option{{QStringLiteral("--bericht")},
     QStringLiteral("BERICHT.pdf"),
     QStringLiteral("die Datei des Berichts"),
     takeReport,
     "Schreibt bei --check ORDNER außerdem einen Prüfbericht als PDF\n"
     "(Datum, Ordner, eine Zeile je Beleg, die Zahlen, Platz für die\n"
     "Unterschrift). Ein vorhandener Bericht wird nicht ersetzt.",
     R"roff(Schreibt bei
.B \-\-check
.I ORDNER
außerdem einen Prüfbericht zum Ablegen als PDF (A4, eine oder mehrere Seiten):
Datum und Uhrzeit der Prüfung, den Ordner, eine Zeile je Beleg mit Ergebnis,
Beleg, Datei oder Grund und Zeitstempel (die Pfade im Ordner), die Zahlen, das
Ergebnis und Platz für „Geprüft von“, Ort, Datum und Unterschrift.
Der Bericht kommt dorthin, wo
.I BERICHT.pdf
es sagt, nie in das Archiv von selbst; eine vorhandene Datei wird nie
ersetzt, das wird vor der Prüfung nachgesehen.
Lässt er sich nicht speichern, ist der Rückgabewert mindestens 2.
)roff"},
    Option{{QStringLiteral("-h"), QStringLiteral("--help")},
     {},
     {},
     takeHelp,
     "Zeigt diese Hilfe.",
     R"roff(Zeigt eine kurze Hilfe.
)roff",},
    Option{{QStringLiteral("--version")},
     {},
     {},
     takeVersion,
     "Zeigt die Version.",
     R"roff(Zeigt die Version.
)roff",},
    };
    return table;
}

std::optional<Arguments> parseArguments(const QList<QByteArray> &args, QString *problem)
{
    Arguments a;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray &raw = args[i];
        const QString arg = shown(raw);
        if (raw == "--") {
            a.files << args.mid(i + 1);
            break;
        }
        if (!raw.startsWith('-') || raw == "-") {
            a.files << raw;
            continue;
        }
        const Option *option = optionNamed(arg);
        if (!option) {
            *problem = QStringLiteral("Unbekannte Option „%1“.").arg(arg);
            return std::nullopt;
        }
        QByteArray value;
        if (!option->value.isEmpty()) {
            if (i + 1 >= args.size()) {
                *problem = QStringLiteral("Nach %1 fehlt %2.").arg(arg, option->missing);
                return std::nullopt;
            }
            value = args[++i];
        }
        if (!option->take(a, value, problem))
            return std::nullopt;
    }
    if (!resolveMode(a, problem))
        return std::nullopt;
    return a;
}

QString usage()
{
    return QString::fromUtf8(Usage);
}

QString help()
{
    QString text = usage() + QString::fromUtf8(HelpIntro);
    const QString indent(HelpColumn, QLatin1Char(' '));
    for (const Option &option : options()) {
        QString names = QStringLiteral("  ") + option.names.join(QStringLiteral(", "));
        if (!option.value.isEmpty())
            names += QLatin1Char(' ') + option.value;
        names = names.size() <= HelpColumn - 2 ? names.leftJustified(HelpColumn) : names + QLatin1Char('\n') + indent;
        text += names + QString::fromUtf8(option.help).replace(QLatin1Char('\n'), QLatin1Char('\n') + indent)
            + QLatin1Char('\n');
    }
    return text + QString::fromUtf8(HelpStatus);
}

QString manOptions()
{
    QString text;
    for (const Option &option : options()) {
        QStringList names;
        for (const QString &name : option.names)
            names << roff(name);
        QString line;
        if (!option.value.isEmpty()) {
            const QString joined = names.join(QStringLiteral(", "));
            line = QStringLiteral(".BI %1 \" %2\"")
                       .arg(names.size() == 1 ? joined : QLatin1Char('"') + joined + QLatin1Char('"'), roff(option.value));
        } else if (names.size() == 1) {
            line = QStringLiteral(".B ") + names.first();
        } else {
            line = QStringLiteral(".BR ") + names.join(QStringLiteral(" \", \" "));
        }
        text += QStringLiteral(".TP\n") + line + QLatin1Char('\n') + QString::fromUtf8(option.man);
    }
    return text;
}

QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}

} // namespace DigestCommand
