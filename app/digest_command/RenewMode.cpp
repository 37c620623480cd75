// belegwerk-digest --erneuern URL [--tsa-ca CAFILE] [--vorlauf MONATE]
// [--jetzt] [--hash VERFAHREN] PATH...: renews the evidence records found
// under PATH (files, their records or stamps, folders searched through)
// before their stamps weaken. Each record is checked against its file first;
// those due share one request per digest algorithm.

#include "app/digest_command/Modes.h"
#include "app/digest_command/Options.h"
#include "app/digest_command/Output.h"
#include "check/ExitStatus.h"
#include "terminal/TerminalText.h"
#include "timestamp/RecordCheck.h"
#include "timestamp/RecordStamping.h"
#include "timestamp/TimeStampCheck.h"

#include <QFile>
#include <QMap>


namespace DigestCommand {

namespace {

// Exit statuses of --erneuern, ranked as every mode ranks them
// (Check::combinedStatus): a record that cannot be renewed before work not
// done before all renewed.
enum RenewStatus { Renewed = 0, NotRenewable = 1, NotDone = 2 };

QString dayText(const QDateTime &moment)
{
    return moment.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

int renewRecords(const QString &authority, const QString &caFile, const QList<QByteArray> &paths, const Renewal &how)
{
    if (const QString problem = authorityProblem(authority, caFile); !problem.isEmpty()) {
        err(problem);
        return NotDone;
    }
    QStringList names;
    for (const QByteArray &path : paths)
        names << shown(path);
    QStringList problems;
    const QList<TimeStamp::FoundProof> found = TimeStamp::findProofs(names, &problems);
    int status = Renewed;
    for (const QString &line : problems)
        err(line);
    if (!problems.isEmpty())
        status = NotDone;

    // The records due, by the algorithm of the request that renews them.
    const TimeStamp::TrustSources trust = TimeStamp::TrustSources::forUser(caFile);
    QMap<int, QList<TimeStamp::RecordJob>> due;
    QList<QByteArray> dataHashes; // for a hash-tree renewal, in the order of due[how.digestNid]
    for (const TimeStamp::FoundProof &proof : found) {
        const TimeStamp::ProofState state = TimeStamp::readProof(proof, trust);
        if (!state.problem.isEmpty()) {
            err(state.problem);
            status = Check::combinedStatus(status, NotRenewable);
            continue;
        }
        if (how.digestNid == 0 && !how.now && !TimeStamp::dueForRenewal(state.verdict, how.leadMonths)) {
            out(Terminal::line(QStringLiteral("Nicht fällig: %1 (gesichert bis %2, Erneuerung fällig ab %3)")
                                   .arg(proof.dataPath, dayText(state.verdict.securedUntil),
                                        dayText(state.verdict.securedUntil.addMonths(-how.leadMonths))))
                + '\n');
            continue;
        }
        if (!proof.stampPath.isEmpty())
            out(Terminal::line(QStringLiteral("Der Zeitstempel „%1“ wird zum Nachweis; er selbst bleibt, wie er ist.").arg(proof.stampPath))
                + '\n');
        TimeStamp::RecordJob job{proof.dataPath, TimeStamp::recordPathFor(proof.dataPath), *state.record,
                                 !proof.recordPath.isEmpty(), {}};
        if (how.digestNid != 0) {
            const QByteArray hash = TimeStamp::hashFile(QFile::encodeName(proof.dataPath), how.digestNid);
            if (hash.isEmpty()) {
                err(QStringLiteral("Die Datei „%1“ kann nicht gelesen werden; ihr Nachweis wird nicht erneuert.").arg(proof.dataPath));
                status = Check::combinedStatus(status, NotRenewable);
                continue;
            }
            dataHashes << hash;
            due[how.digestNid] << job;
        } else {
            due[TimeStamp::chainDigest(job.record.chains.last())] << job;
        }
    }
    for (auto it = due.begin(); it != due.end(); ++it) {
        TimeStamp::RecordRun run = how.digestNid != 0 ? TimeStamp::hashTreeRenewalRun(it.value(), it.key(), dataHashes)
                                                      : TimeStamp::stampRenewalRun(it.value(), it.key());
        status = Check::combinedStatus(status, requestRecords(run, authority, caFile, QStringLiteral("Nachweis erneuert: ")));
    }
    return status;
}

} // namespace DigestCommand
