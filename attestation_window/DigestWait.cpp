#include "attestation_window/DigestWait.h"

#include "desktop/ModalWait.h"

namespace {

// Starts the job with start() and holds the window until it has finished:
// input held back for the job's quiet period, then the progress dialog with
// "Abbrechen", which cancels the job.
template <class Job>
void waitFor(QWidget *parent, Job &job, const QString &label, const std::function<void()> &start)
{
    ModalWait wait(parent, QStringLiteral("Belegwerk"), label);
    wait.setQuietPeriod(job.quietPeriod());
    wait.showPercentage();
    wait.setCancel([&job] { job.cancel(); });
    QObject::connect(&job, &Job::progress, &wait, [&wait](quint64 done, quint64 total) {
        wait.setPercent(total ? static_cast<int>(done * 100 / total) : 0);
    });
    QObject::connect(&job, &Job::finished, &wait, &ModalWait::finish);
    start();
    wait.exec();
}

} // namespace

DigestOutcome digestUnderWait(QWidget *parent, DigestJob &job, const QString &path, const DigestHashes &hashes)
{
    waitFor(parent, job, QStringLiteral("Die Prüfsummen der Datei werden berechnet …"),
            [&] { job.start(path, hashes); });
    return job.result();
}

Manifest::Built buildUnderWait(QWidget *parent, FolderJob &job, const QByteArray &folder, const QByteArray &savePath)
{
    waitFor(parent, job, QStringLiteral("Die Prüfsummen aller Dateien im Ordner werden berechnet …"),
            [&] { job.startBuild(folder, savePath); });
    return job.built();
}

Manifest::FolderCheck verifyUnderWait(QWidget *parent, FolderJob &job, const Manifest::Listing &listing,
                                      const QByteArray &folder)
{
    waitFor(parent, job, QStringLiteral("Die Dateien des Ordners werden geprüft …"),
            [&] { job.startVerify(listing, folder); });
    return job.folderCheck();
}
