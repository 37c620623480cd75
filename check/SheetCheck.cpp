#include "check/SheetCheck.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace Check {

QString Report::outcomeText() const
{
    if (overall == Overall::Failed || !rows)
        return {};
    if (rows->unchanged && stamp && stamp->state == TimeStamp::Verdict::Invalid)
        return TimeStamp::UnchangedButStampInvalid;
    return Sheet::outcomeText(rows->unchanged);
}

namespace {

Report failed(Report report, const QString &reason)
{
    report.overall = Overall::Failed;
    report.reason = reason;
    return report;
}

QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}

// Whether a file is there (a link counts by what it points to).
bool exists(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0;
}

} // namespace

Report run(const Source &source, const Callbacks &callbacks)
{
    Report report;
    report.sheetPath = source.sheetPath;

    const std::optional<QByteArray> text = Sheet::readBytes(source.sheetPath);
    if (!text)
        return failed(report, Sheet::unreadableText(shown(source.sheetPath)));
    QString refusal;
    report.sheet = Sheet::parse(*text, &refusal);
    if (!report.sheet)
        return failed(report, Sheet::notOursText(shown(source.sheetPath), refusal));

    // The file stands beside the sheet, under the sheet's name without the
    // suffix; a moved or renamed copy is chosen by the user, where there is one.
    const std::optional<QByteArray> expected = Sheet::attestedPath(source.sheetPath);
    QByteArray file = expected && exists(*expected) ? *expected : QByteArray();
    if (file.isEmpty()) {
        if (callbacks.chooseFile) {
            file = callbacks.chooseFile(report, expected.value_or(QByteArray()));
            if (file.isEmpty())
                return failed(report, QStringLiteral("Die zum Beleg gehörende Datei wurde nicht gefunden, und es "
                                                     "wurde keine andere gewählt."));
        } else if (expected) {
            file = *expected;
        } else {
            return failed(report, Sheet::notOursText(shown(source.sheetPath),
                                                      QStringLiteral("Der Name einer Druckdatei endet auf „%1“.")
                                                          .arg(Sheet::Suffix)));
        }
    }
    report.file = file;

    const DigestOutcome outcome = callbacks.read(file);
    if (outcome.status != DigestStatus::Ok)
        return failed(report, Sheet::fileFailureText(outcome.status, shown(file)));
    report.fileSize = outcome.bytes;
    report.fileModified = QFileInfo(shown(file)).lastModified();
    report.rows = Sheet::compare(report.sheet->digests, outcome.digests);

    // A stamp beside the file that was read, checked against the SHA-256 of
    // this same read; for a file chosen by hand, one left beside the place
    // the sheet names counts too. Only a false stamp changes the verdict.
    report.stamp = TimeStamp::verifyBeside(file, outcome.digests.sha256, callbacks.trust);
    if (!report.stamp && expected && *expected != file)
        report.stamp = TimeStamp::verifyBeside(*expected, outcome.digests.sha256, callbacks.trust);

    const bool stampInvalid = report.stamp && report.stamp->state == TimeStamp::Verdict::Invalid;
    report.overall = report.rows->unchanged && !stampInvalid ? Overall::Unchanged : Overall::Differs;
    return report;
}

} // namespace Check
