// belegwerk-digest --timestamp URL [--tsa-ca CAFILE] FILE...: asks the
// time-stamp authority at URL for a stamp on FILE's SHA-256 and keeps it
// beside FILE; for more than one FILE, one stamp on the root of a hash tree
// over their SHA-256 values, and an evidence record beside each.

#include "app/digest_command/Modes.h"
#include "app/digest_command/Options.h"
#include "app/digest_command/Output.h"
#include "files/WriterDetection.h"
#include "sheet/Sheet.h"
#include "terminal/TerminalText.h"
#include "timestamp/RecordStamping.h"
#include "timestamp/TimeStampCheck.h"
#include "timestamp/TimeStampRequest.h"

#include <QEventLoop>
#include <QFile>
#include <QUrl>

namespace DigestCommand {

namespace {

// Exit statuses of --timestamp.
enum StampStatus { Saved = 0, Refused = 1, NotAsked = 2 };

// Runs one request to its end; start begins it (a stamp on a file, or on a
// record run's root).
template <class Start>
TimeStamp::Request::Result finishedRequest(Start start)
{
    TimeStamp::Request request;
    QEventLoop loop;
    QObject::connect(&request, &TimeStamp::Request::finished, &loop, &QEventLoop::quit);
    start(request);
    loop.exec();
    return request.result();
}

// Says why a request saved nothing; its exit status.
int notSaved(const TimeStamp::Request::Result &result)
{
    err(result.message);
    return result.outcome == TimeStamp::Request::Outcome::Refused ? Refused : NotAsked;
}

// Empty when the name can be written back (a stamp or record is saved under
// it with a suffix); else the refusal.
QString nameProblem(const QByteArray &nativePath)
{
    const QString path = shown(nativePath);
    if (QFile::encodeName(path) == nativePath)
        return {};
    return QStringLiteral("Der Name „%1“ ist kein gültiges UTF-8; einen Zeitstempel speichert belegwerk-digest nur "
                          "neben Dateien, deren Name gültiges UTF-8 ist.")
        .arg(path);
}

// Reads the file for a stamp and gives its SHA-256; false (and said why)
// when it cannot be read or another program writes it: such a file would be
// stamped in a state nobody can reproduce, so writers are looked for before
// and after the read.
bool readForStamp(Digester &digester, const QByteArray &nativePath, QByteArray *sha256)
{
    const DigestOutcome digests = digester.run(nativePath, true);
    if (digests.status == DigestStatus::BeingWritten) {
        err(shown(nativePath) + QStringLiteral(": ") + FileOps::writerText(*digests.writer));
        return false;
    }
    if (digests.status != DigestStatus::Ok) {
        err(Sheet::fileFailureText(digests.status, shown(nativePath)));
        return false;
    }
    *sha256 = digests.digests.sha256;
    return true;
}

// One stamp on the root of a hash tree over the files, a record beside each.
int takeRecords(const QString &authority, const QString &caFile, const QList<QByteArray> &nativePaths)
{
    if (const QString problem = authorityProblem(authority, caFile); !problem.isEmpty()) {
        err(problem);
        return NotAsked;
    }
    QList<QByteArray> unique;
    for (const QByteArray &path : nativePaths)
        if (!unique.contains(path))
            unique << path;
    QList<std::pair<QString, QByteArray>> files;
    Digester digester;
    for (const QByteArray &nativePath : unique) {
        if (const QString problem = nameProblem(nativePath); !problem.isEmpty()) {
            err(problem);
            return NotAsked;
        }
        QByteArray sha256;
        if (!readForStamp(digester, nativePath, &sha256))
            return NotAsked;
        files.append({shown(nativePath), sha256});
    }
    TimeStamp::RecordRun run = TimeStamp::newRecordsRun(files);
    return requestRecords(run, authority, caFile, QStringLiteral("Nachweis gespeichert: "));
}

} // namespace

int takeStamp(const QString &authority, const QString &caFile, const QList<QByteArray> &nativePaths)
{
    if (nativePaths.size() > 1)
        return takeRecords(authority, caFile, nativePaths);
    const QByteArray &nativePath = nativePaths.first();
    const QString path = shown(nativePath);
    if (const int refused = stampRefusal(authority, caFile, nativePath); refused != Saved)
        return refused;
    Digester digester;
    QByteArray sha256;
    if (!readForStamp(digester, nativePath, &sha256))
        return NotAsked;
    return stampDigest(authority, caFile, nativePath, sha256);
}

QString authorityProblem(const QString &authority, const QString &caFile)
{
    const QString problem = TimeStamp::Request::addressProblem(QUrl(authority));
    return problem.isEmpty() && !caFile.isEmpty() ? TimeStamp::caFileProblem(caFile) : problem;
}

int requestRecords(TimeStamp::RecordRun &run, const QString &authority, const QString &caFile, const QString &done)
{
    if (const QStringList problems = TimeStamp::savingProblems(run); !problems.isEmpty()) {
        for (const QString &line : problems)
            err(line);
        return NotAsked;
    }
    const TimeStamp::Request::Result result = finishedRequest([&](TimeStamp::Request &request) {
        request.startDigest(QUrl(authority), caFile, run.tree.root, run.nid);
    });
    if (result.outcome != TimeStamp::Request::Outcome::Saved)
        return notSaved(result);
    QStringList notDurable;
    const QStringList failures = TimeStamp::saveRecords(run, result.reply, &notDurable);
    for (const TimeStamp::RecordJob &job : run.jobs)
        if (failures.filter(QStringLiteral("„%1“").arg(job.recordPath)).isEmpty())
            out(Terminal::line(done + job.recordPath) + '\n');
    for (const QString &line : result.lines)
        out(Terminal::line(line) + '\n');
    for (const QString &line : notDurable + failures)
        err(line);
    return failures.isEmpty() ? Saved : NotAsked;
}

int stampRefusal(const QString &authority, const QString &caFile, const QByteArray &nativePath)
{
    if (const QString problem = nameProblem(nativePath); !problem.isEmpty()) {
        err(problem);
        return NotAsked;
    }
    const TimeStamp::Request::Input input{QUrl(authority), shown(nativePath), {}, caFile, false};
    if (const QString problem = TimeStamp::Request::inputProblem(input); !problem.isEmpty()) {
        err(problem);
        return NotAsked;
    }
    return Saved;
}

int stampDigest(const QString &authority, const QString &caFile, const QByteArray &nativePath, const QByteArray &sha256)
{
    TimeStamp::Request::Input input{QUrl(authority), shown(nativePath), {}, caFile, false};
    input.sha256 = sha256;

    const TimeStamp::Request::Result result =
        finishedRequest([&](TimeStamp::Request &request) { request.start(input); });
    if (result.outcome != TimeStamp::Request::Outcome::Saved)
        return notSaved(result);
    for (const QString &line : result.lines)
        out(Terminal::line(line) + '\n');
    return Saved;
}

} // namespace DigestCommand
