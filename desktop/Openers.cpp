#include "desktop/Openers.h"

#include "desktop/Desktop.h"

#include <QApplication>
#include <QProcess>

namespace Openers {
namespace {

void report(const QString &what, const QString &reason)
{
    Desktop::instance().error(QApplication::activeWindow(),
                              what + QStringLiteral(" konnte nicht geöffnet werden.\n\n") + reason);
}

// Starts the opener for one target. `what` names the target for the error
// message ("Der Ordner „…“").
//
// The process object deletes itself once the opener has ended. An opener
// still running when the program ends is left running: on desktops where
// xdg-open waits for the application it started, that application stays open.
QProcess *start(const QString &argument, const QString &what)
{
    auto *opener = new QProcess;
    opener->setProgram(QString::fromLatin1(Program));
    opener->setArguments({argument});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setProcessChannelMode(QProcess::ForwardedChannels);

    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, what](QProcess::ProcessError error) {
        // Every other error is followed by `finished`, which reports it.
        if (error != QProcess::FailedToStart)
            return;
        opener->deleteLater();
        report(what, QStringLiteral("Das Programm „%1“ fehlt oder lässt sich nicht starten "
                                    "(es gehört zum Paket xdg-utils).")
                         .arg(QLatin1String(Program)));
    });
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, what](int exitCode, QProcess::ExitStatus status) {
                         opener->deleteLater();
                         if (status == QProcess::CrashExit)
                             report(what, QStringLiteral("Das Programm „%1“ wurde vorzeitig beendet.")
                                              .arg(QLatin1String(Program)));
                         else if (exitCode != 0)
                             report(what, QStringLiteral("Das Programm „%1“ endete mit dem Fehlerstatus %2.")
                                              .arg(QLatin1String(Program))
                                              .arg(exitCode));
                     });
    opener->start();
    return opener;
}

} // namespace

QProcess *openDirectory(const QString &path)
{
    return start(path, QStringLiteral("Der Ordner „%1“").arg(path));
}

QProcess *openDocument(const QString &path)
{
    return start(path, QStringLiteral("Die Datei „%1“").arg(path));
}

QProcess *openUrl(const QString &address)
{
    return start(address, QStringLiteral("Die Internetseite „%1“").arg(address));
}

} // namespace Openers
