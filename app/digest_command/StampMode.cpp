// belegwerk-digest --timestamp URL [--tsa-ca CAFILE] FILE: asks the
// time-stamp authority at URL for a stamp on FILE's SHA-256 and keeps it
// beside FILE.

#include "app/digest_command/Modes.h"
#include "app/digest_command/Options.h"
#include "app/digest_command/Output.h"
#include "sheet/Sheet.h"
#include "terminal/TerminalText.h"
#include "timestamp/TimeStampRequest.h"

#include <QEventLoop>
#include <QFile>
#include <QUrl>

namespace DigestCommand {

namespace {

// Exit statuses of --timestamp.
enum StampStatus { Saved = 0, Refused = 1, NotAsked = 2 };

} // namespace

int takeStamp(const QString &authority, const QString &caFile, const QByteArray &nativePath)
{
    const QString path = shown(nativePath);
    if (QFile::encodeName(path) != nativePath) {
        err(QStringLiteral("Der Name „%1“ ist kein gültiges UTF-8; einen Zeitstempel speichert belegwerk-digest nur "
                           "neben Dateien, deren Name gültiges UTF-8 ist.")
                .arg(path));
        return NotAsked;
    }
    TimeStamp::Request::Input input{QUrl(authority), path, {}, caFile, false};
    if (const QString problem = TimeStamp::Request::inputProblem(input); !problem.isEmpty()) {
        err(problem);
        return NotAsked;
    }
    Digester digester;
    const DigestOutcome digests = digester.run(nativePath);
    if (digests.status != DigestStatus::Ok) {
        err(Sheet::fileFailureText(digests.status, path));
        return NotAsked;
    }
    input.sha256 = digests.digests.sha256;

    TimeStamp::Request request;
    QEventLoop loop;
    QObject::connect(&request, &TimeStamp::Request::finished, &loop, &QEventLoop::quit);
    request.start(input);
    loop.exec();

    const TimeStamp::Request::Result &result = request.result();
    switch (result.outcome) {
    case TimeStamp::Request::Outcome::Saved:
        for (const QString &line : result.lines)
            out(Terminal::line(line) + '\n');
        return Saved;
    case TimeStamp::Request::Outcome::Refused:
        err(result.message);
        return Refused;
    case TimeStamp::Request::Outcome::NoAnswer:
    case TimeStamp::Request::Outcome::Unusable:
    case TimeStamp::Request::Outcome::Cancelled:
        break;
    }
    err(result.message);
    return NotAsked;
}

} // namespace DigestCommand
