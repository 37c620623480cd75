#include "timestamp/RecordStamping.h"

#include "files/FileOps.h"
#include "timestamp/RecordCheck.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <openssl/objects.h>

namespace TimeStamp {

namespace {

// Room for a record: the record so far and a stamp with its certificates.
constexpr qint64 StampRoom = 64 << 10;

RecordRun planned(RecordRun run)
{
    QList<QByteArray> leaves;
    for (const RecordJob &job : run.jobs)
        leaves << job.leaf;
    run.tree = buildHashTree(run.nid, leaves);
    return run;
}

// The data file a record or stamp belongs to, by its name; empty when path
// names neither.
QString dataFileOf(const QString &path)
{
    for (const QString &suffix : {RecordSuffix, StampSuffix})
        if (path.endsWith(suffix) && path.size() > suffix.size())
            return path.left(path.size() - suffix.size());
    return {};
}

FoundProof proofOf(const QString &dataPath)
{
    FoundProof found;
    found.dataPath = dataPath;
    if (FileOps::nameTaken(recordPathFor(dataPath)))
        found.recordPath = recordPathFor(dataPath);
    else if (FileOps::nameTaken(stampPathFor(dataPath)))
        found.stampPath = stampPathFor(dataPath);
    return found;
}

} // namespace

RecordRun newRecordsRun(const QList<std::pair<QString, QByteArray>> &files)
{
    RecordRun run;
    run.kind = RecordRun::NewRecords;
    run.nid = NID_sha256;
    for (const auto &[path, sha256] : files)
        run.jobs << RecordJob{path, recordPathFor(path), {}, false, sha256};
    return planned(run);
}

RecordRun stampRenewalRun(QList<RecordJob> jobs, int nid)
{
    RecordRun run;
    run.kind = RecordRun::StampRenewal;
    run.nid = nid;
    for (RecordJob &job : jobs)
        job.leaf = stampRenewalLeaf(job.record);
    run.jobs = std::move(jobs);
    return planned(run);
}

RecordRun hashTreeRenewalRun(QList<RecordJob> jobs, int nid, const QList<QByteArray> &dataHashes)
{
    RecordRun run;
    run.kind = RecordRun::HashTreeRenewal;
    run.nid = nid;
    for (qsizetype i = 0; i < jobs.size(); ++i)
        jobs[i].leaf = renewalLeaf(nid, dataHashes.value(i), encodeSequence(jobs[i].record.chains, jobs[i].record.chains.size()));
    run.jobs = std::move(jobs);
    return planned(run);
}

QStringList savingProblems(const RecordRun &run)
{
    QStringList problems;
    for (const RecordJob &job : run.jobs) {
        if (!job.replace && FileOps::nameTaken(job.recordPath)) {
            problems << QStringLiteral("Der Nachweis „%1“ besteht bereits und wird nicht ersetzt.").arg(job.recordPath);
            continue;
        }
        const qint64 room = encodeRecord(job.record).size() + StampRoom;
        if (const QString problem = FileOps::savingProblem(job.recordPath, room); !problem.isEmpty())
            problems << QStringLiteral("Der Nachweis kann nicht als „%1“ gespeichert werden: %2").arg(job.recordPath, problem);
    }
    return problems;
}

QStringList saveRecords(RecordRun &run, const QByteArray &reply, QStringList *notDurable)
{
    const QByteArray token = tokenOfReply(reply);
    QStringList failures;
    for (qsizetype i = 0; i < run.jobs.size(); ++i) {
        RecordJob &job = run.jobs[i];
        const ReducedHashtree &reduced = run.tree.reduced.value(i);
        switch (run.kind) {
        case RecordRun::NewRecords:
            job.record = newRecord(run.nid, reduced, token);
            break;
        case RecordRun::StampRenewal:
            appendStampRenewal(job.record, reduced, token);
            break;
        case RecordRun::HashTreeRenewal:
            appendChain(job.record, run.nid, reduced, token);
            break;
        }
        bool placed = false;
        const QString failure = FileOps::saveDurably(job.recordPath, encodeRecord(job.record),
                                                     job.replace ? FileOps::IfExists::Replace : FileOps::IfExists::Fail,
                                                     &placed);
        if (failure.isEmpty())
            continue;
        if (placed) {
            if (notDurable)
                *notDurable << FileOps::notDurableText(job.recordPath, failure);
            continue;
        }
        if (!job.replace && FileOps::nameTaken(job.recordPath))
            failures << QStringLiteral("Der Nachweis „%1“ besteht bereits und wird nicht ersetzt.").arg(job.recordPath);
        else
            failures << QStringLiteral("Der Nachweis kann nicht als „%1“ gespeichert werden: %2").arg(job.recordPath, failure);
    }
    return failures;
}

QList<FoundProof> findProofs(const QStringList &paths, QStringList *problems)
{
    QList<FoundProof> found;
    QStringList seen;
    const auto add = [&](const FoundProof &proof) {
        if (seen.contains(proof.dataPath))
            return;
        seen << proof.dataPath;
        found << proof;
    };
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink()) {
            QStringList names;
            QDirIterator it(path, {QLatin1Char('*') + RecordSuffix, QLatin1Char('*') + StampSuffix}, QDir::Files | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                names << it.next();
            names.sort();
            for (const QString &name : names)
                add(proofOf(dataFileOf(name)));
            if (names.isEmpty())
                *problems << QStringLiteral("Im Ordner „%1“ liegt kein Nachweis und kein Zeitstempel.").arg(path);
            continue;
        }
        const QString dataPath = dataFileOf(path).isEmpty() ? path : dataFileOf(path);
        const FoundProof proof = proofOf(dataPath);
        if (proof.recordPath.isEmpty() && proof.stampPath.isEmpty())
            *problems << QStringLiteral("Neben „%1“ liegt kein Nachweis und kein Zeitstempel.").arg(dataPath);
        else
            add(proof);
    }
    return found;
}

ProofState readProof(const FoundProof &found, const TrustSources &trust, const QDateTime &now)
{
    ProofState state;
    state.found = found;
    const QByteArray nativeData = QFile::encodeName(found.dataPath);
    const QByteArray sha256 = hashFile(nativeData, NID_sha256);
    if (sha256.isEmpty()) {
        state.problem = QStringLiteral("Die Datei „%1“ kann nicht gelesen werden; ihr Nachweis wird nicht erneuert.").arg(found.dataPath);
        return state;
    }
    const QString proofPath = found.recordPath.isEmpty() ? found.stampPath : found.recordPath;
    const std::optional<QByteArray> der = readRecordFile(QFile::encodeName(proofPath));
    if (!der) {
        state.problem = QStringLiteral("„%1“ kann nicht gelesen werden.").arg(proofPath);
        return state;
    }
    if (found.recordPath.isEmpty()) {
        state.record = recordFromStamp(*der);
        if (!state.record) {
            state.problem = QStringLiteral("„%1“ ist kein lesbarer Zeitstempel über den SHA-256-Wert der Datei.").arg(proofPath);
            return state;
        }
    } else {
        ParsedRecord parsed = parseRecord(*der);
        if (!parsed.record) {
            state.problem = QStringLiteral("Der Nachweis „%1“ ist beschädigt: %2.").arg(proofPath, parsed.problem);
            return state;
        }
        state.record = std::move(parsed.record);
    }
    state.verdict = verifyRecord(encodeRecord(*state.record), sha256, [&](int nid) { return hashFile(nativeData, nid); }, trust, now);
    switch (state.verdict.state) {
    case Verdict::Valid:
        break;
    case Verdict::Invalid:
        state.problem = state.verdict.expiredAt.isValid()
            ? QStringLiteral("Der Nachweis von „%1“ ist seit %2 abgelaufen; eine Erneuerung käme zu spät.")
                  .arg(found.dataPath, state.verdict.expiredAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")))
            : QStringLiteral("Der Nachweis von „%1“ ist UNGÜLTIG (%2) und wird nicht erneuert.").arg(found.dataPath, state.verdict.reason);
        break;
    case Verdict::Uncheckable:
        state.problem = QStringLiteral("Der Nachweis von „%1“ ist nicht prüfbar (%2) und wird nicht erneuert.")
                            .arg(found.dataPath, state.verdict.reason);
        break;
    }
    return state;
}

bool dueForRenewal(const Verdict &verdict, int leadMonths, const QDateTime &now)
{
    const QDateTime until = verdict.securedUntil.isValid() ? verdict.securedUntil : verdict.chainExpiry;
    return until.isValid() && until.addMonths(-leadMonths) <= now;
}

QString proofStatusText(const Verdict &verdict)
{
    const auto day = [](const QDateTime &moment) { return moment.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")); };
    QStringList lines{verdict.line()};
    if (verdict.state == Verdict::Valid && verdict.securedUntil.isValid())
        lines << QStringLiteral("Gesichert bis: ") + day(verdict.securedUntil)
              << QStringLiteral("Erneuerung fällig ab: ") + day(verdict.renewalDue);
    return lines.join(QLatin1Char('\n'));
}

} // namespace TimeStamp
