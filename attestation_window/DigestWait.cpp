#include "attestation_window/DigestWait.h"

#include "desktop/ModalWait.h"

DigestOutcome digestUnderWait(QWidget *parent, DigestJob &job, const QString &path, const DigestHashes &hashes)
{
    ModalWait wait(parent, QStringLiteral("Belegwerk"), QStringLiteral("Die Prüfsummen der Datei werden berechnet …"));
    wait.setQuietPeriod(job.quietPeriod());
    wait.showPercentage();
    wait.setCancel([&job] { job.cancel(); });
    QObject::connect(&job, &DigestJob::progress, &wait, [&wait](quint64 done, quint64 total) {
        wait.setPercent(total ? static_cast<int>(done * 100 / total) : 0);
    });
    QObject::connect(&job, &DigestJob::finished, &wait, &ModalWait::finish);
    job.start(path, hashes);
    wait.exec();
    return job.result();
}
