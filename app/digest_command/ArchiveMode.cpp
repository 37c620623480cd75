// belegwerk-digest --check FOLDER [--json]: every sheet under FOLDER checked
// as --check checks one, one line per sheet (or one JSON object per line),
// then the counts. Progress goes to standard error while it is a terminal.
#include "app/digest_command/Modes.h"
#include "app/digest_command/Options.h"
#include "app/digest_command/Output.h"
#include "check/ArchiveRun.h"
#include "check/ExitStatus.h"
#include "files/DurableSave.h"
#include "files/FileOps.h"
#include "terminal/TerminalText.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cstdio>

#include <unistd.h>

namespace DigestCommand {

namespace {

QString sizeText(std::uint64_t bytes)
{
    constexpr double GiB = 1024.0 * 1024.0 * 1024.0;
    constexpr double MiB = 1024.0 * 1024.0;
    if (bytes >= GiB)
        return QStringLiteral("%1 GiB").arg(QString::number(bytes / GiB, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')));
    return QStringLiteral("%1 MiB").arg(QString::number(bytes / MiB, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')));
}

// One line on standard error, written over and over while a terminal shows it.
class TerminalProgress
{
public:
    TerminalProgress() : m_on(::isatty(STDERR_FILENO) == 1) { m_clock.start(); }
    ~TerminalProgress() { clear(); }

    void show(const Archive::Progress &progress)
    {
        if (!m_on || (m_shown.isValid() && m_shown.elapsed() < 200 && progress.done < progress.total))
            return;
        m_shown.start();
        QString text = QStringLiteral("%1 von %2").arg(sizeText(progress.done), sizeText(progress.total));
        if (progress.done > 0 && progress.total > progress.done) {
            const qint64 left = qint64(double(m_clock.elapsed()) / double(progress.done)
                                       * double(progress.total - progress.done) / 1000.0);
            text += QStringLiteral(", noch %1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
        }
        const QString name = QFile::decodeName(progress.file.mid(progress.file.lastIndexOf('/') + 1));
        text += QStringLiteral(" – ") + Terminal::escaped(name);
        std::fputs(("\r\033[K" + text.left(200)).toUtf8().constData(), stderr);
        m_dirty = true;
    }

    void clear()
    {
        if (m_dirty)
            std::fputs("\r\033[K", stderr);
        m_dirty = false;
    }

private:
    bool m_on;
    bool m_dirty = false;
    QElapsedTimer m_clock;
    QElapsedTimer m_shown;
};

void outJson(const QJsonObject &object)
{
    out(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

QJsonObject jsonOf(const Archive::Entry &entry)
{
    QJsonObject object{
        {QStringLiteral("art"), QStringLiteral("beleg")},
        {QStringLiteral("ergebnis"), Archive::verdictText(entry.verdict)},
        {QStringLiteral("beleg"), shown(entry.sheet)},
        {QStringLiteral("datei"), shown(entry.file)},
        {QStringLiteral("zeitstempel"), Archive::stampText(entry.stamp)},
        {QStringLiteral("meldung"), entry.outcome},
    };
    return object;
}

QJsonObject jsonOf(const QByteArray &folder, const Archive::Counts &counts)
{
    return QJsonObject{
        {QStringLiteral("art"), QStringLiteral("summe")},
        {QStringLiteral("ordner"), shown(folder)},
        {QStringLiteral("belege"), counts.total()},
        {QStringLiteral("unveraendert"), counts.unchanged},
        {QStringLiteral("abweichend"), counts.differs},
        {QStringLiteral("nicht_pruefbar"), counts.uncheckable},
        {QStringLiteral("ergebnis"), Archive::outcomeText(counts)},
        {QStringLiteral("rueckgabewert"), counts.exitStatus()},
    };
}

} // namespace

int checkArchive(const QByteArray &folder, const QString &caFile, bool json, const QByteArray &report)
{
    // Where the report goes is settled before the run: it never replaces a file.
    const QString reportPath = shown(report);
    if (!report.isEmpty() && FileOps::nameTaken(reportPath)) {
        err(reportTakenText(reportPath));
        return Unusable;
    }
    const Archive::Found found = Archive::findSheets(folder);
    if (found.folderMissing) {
        err(QStringLiteral("Der Ordner „%1“ wurde nicht gefunden.").arg(shown(folder)));
        return Unusable;
    }
    Digester digester;
    TerminalProgress progress;
    Archive::Callbacks callbacks;
    callbacks.trust = TimeStamp::TrustSources::forUser(caFile);
    callbacks.read = [&digester](const QByteArray &file, const std::function<void(std::uint64_t, std::uint64_t)> &step) {
        return digester.run(file, false, step);
    };
    callbacks.progress = [&progress](const Archive::Progress &now) { progress.show(now); };
    // The report's rows, kept while the run goes on as the JSON text that
    // belegwerk-pdf reads (a row of cells per sheet), one after another: no
    // more than the row's own text per sheet.
    const QDateTime checkedAt = QDateTime::currentDateTime();
    QByteArray rows;
    callbacks.entry = [&](const Archive::Entry &entry) {
        progress.clear();
        if (!report.isEmpty()) {
            if (!rows.isEmpty())
                rows += ',';
            rows += QJsonDocument(QJsonObject{
                                      {QStringLiteral("zellen"), QJsonArray::fromStringList(Archive::cells(entry, folder))},
                                      {QStringLiteral("hervorgehoben"), entry.verdict != Archive::Verdict::Unchanged}})
                        .toJson(QJsonDocument::Compact);
        }
        if (json)
            outJson(jsonOf(entry));
        else
            out(Terminal::line(Archive::line(entry)) + '\n');
        std::fflush(stdout);
    };
    const Archive::Counts counts = Archive::run(found, callbacks);
    progress.clear();
    if (json)
        outJson(jsonOf(folder, counts));
    else
        out(QStringLiteral("\n%1\n%2\n").arg(Archive::countsText(counts), Archive::outcomeText(counts)));
    if (report.isEmpty())
        return counts.exitStatus();
    // The pages are made by belegwerk-pdf, so that this run loads no Qt Gui.
    // The object around the rows: its other members, then "zeilen".
    QByteArray content = QJsonDocument(QJsonObject{
                                           {QStringLiteral("geprueft"), checkedAt.toString(Qt::ISODate)},
                                           {QStringLiteral("ordner"), QFileInfo(shown(folder)).absoluteFilePath()},
                                           {QStringLiteral("zahlen"), Archive::countsText(counts)},
                                           {QStringLiteral("ergebnis"), Archive::outcomeText(counts)},
                                       })
                             .toJson(QJsonDocument::Compact);
    content.chop(1); // its closing brace
    content += ",\"zeilen\":[";
    std::fflush(stdout);
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(QFile::decodeName(pdfMaker()), {QStringLiteral("--bericht"), reportPath});
    if (!maker.waitForStarted(-1)) {
        err(QStringLiteral("Das Programm, das PDFs erzeugt („%1“), fehlt oder lässt sich nicht starten. Bitte "
                           "installieren Sie Belegwerk vollständig.")
                .arg(QFile::decodeName(pdfMaker())));
        return Check::combinedStatus(counts.exitStatus(), Unusable);
    }
    maker.write(content);
    maker.write(rows);
    maker.write("]}");
    maker.closeWriteChannel();
    maker.waitForFinished(-1);
    if (maker.exitStatus() != QProcess::NormalExit || maker.exitCode() != 0)
        return Check::combinedStatus(counts.exitStatus(), Unusable);
    if (!json)
        out(Terminal::line(QStringLiteral("Bericht gespeichert: ") + reportPath) + '\n');
    return counts.exitStatus();
}

} // namespace DigestCommand
