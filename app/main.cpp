// Start-up: the command line (read before the application object exists),
// the application, then either the main window with the hidden encryption
// window, or the check window alone; the event loop.
#include "app/CommandLine.h"
#include "attestation_window/SheetCheckWindow.h"
#include "attestation_window/Unit1.h"
#include "encryption_window/FileCrypt.h"
#include "desktop/Desktop.h"
#include "desktop/ModalWait.h"
#include "desktop/Translations.h"
#include "files/EndSignals.h"
#include "files/TemporaryJournal.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// While the application object connects to the display, Qt's messages are
// held back: without a display, Qt would print English messages and abort.
// Instead the user reads one German message, and the status is 2.
QStringList heldMessages;

void noDisplay()
{
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QString where = !display.isEmpty() ? QStringLiteral("DISPLAY ist „%1“").arg(QString::fromLocal8Bit(display))
        : !wayland.isEmpty() ? QStringLiteral("WAYLAND_DISPLAY ist „%1“").arg(QString::fromLocal8Bit(wayland))
                             : QStringLiteral("weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt");
    const QString text =
        QStringLiteral("belegwerk: Keine grafische Anzeige erreichbar (%1).\n"
                       "Belegwerk braucht eine Arbeitsumgebung mit Fenstern. Ohne sie zeigt belegwerk-digest die "
                       "Prüfsummen einer Datei und prüft Belege (belegwerk-digest --check).\n")
            .arg(where);
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
    // Qt is half set up: leave without running anyone's clean-up.
    std::_Exit(2);
}

void holdWhileConnecting(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg)
        noDisplay();
    heldMessages << qFormatLogMessage(type, context, message);
}

// The application object, or the German message and status 2 when there is
// no display to show windows on. What Qt said on a good start is passed on.
class ConnectedApplication
{
public:
    ConnectedApplication(int &argc, char **argv) : m_previous(qInstallMessageHandler(holdWhileConnecting)), m_app(argc, argv)
    {
        qInstallMessageHandler(m_previous);
        for (const QString &message : std::as_const(heldMessages))
            std::fputs((message + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        heldMessages.clear();
    }
    QApplication &app() { return m_app; }

private:
    QtMessageHandler m_previous;
    QApplication m_app;
};

// belegwerk --pruefen: the check window is the only window, and closing it
// ends the program. The status tells the verdict as belegwerk-digest --check
// does.
int checkAlone(const QString &sheetPath)
{
    const QString sheet = sheetPath.isEmpty() ? SheetCheckWindow::chooseSheet(nullptr) : sheetPath;
    if (sheet.isEmpty())
        return 2;
    SheetCheckWindow window;
    window.check(sheet);
    window.exec();
    switch (window.result()) {
    case SheetCheckWindow::Result::Unchanged:
        return 0;
    case SheetCheckWindow::Result::Differs:
        return 1;
    case SheetCheckWindow::Result::None:
    case SheetCheckWindow::Result::Failed:
        break;
    }
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    CommandLine::Start start = CommandLine::parse(argc, argv);
    switch (start.mode) {
    case CommandLine::Mode::Help:
        std::fputs(CommandLine::help().toUtf8().constData(), stdout);
        return 0;
    case CommandLine::Mode::Version:
        std::fputs(CommandLine::version().toUtf8().constData(), stdout);
        return 0;
    case CommandLine::Mode::Error:
        std::fputs(("belegwerk: " + start.problem + '\n' + CommandLine::usage() + "Mehr mit --help.\n")
                       .toUtf8()
                       .constData(),
                   stderr);
        return 2;
    case CommandLine::Mode::Window:
    case CommandLine::Mode::Check:
        break;
    }

    int qtArgc = static_cast<int>(start.qtArguments.size());
    start.qtArguments.push_back(nullptr);
    ConnectedApplication connected(qtArgc, start.qtArguments.data());
    QApplication &app = connected.app();
    installQtGerman(app);
    QApplication::setApplicationName(QStringLiteral("Belegwerk"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.Belegwerk"));
    // The icon read as the PNG it is, by Qt's own reader: a QIcon of a file
    // name has QImageReader guess the format, which loads every image format
    // plugin on the system, about a tenth of the time to the first paint.
    QImageReader iconReader(QStringLiteral(":/belegwerk/belegwerk.png"), "png");
    iconReader.setAutoDetectImageFormat(false);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(iconReader.read())));
    // SIGTERM (a logout), SIGINT and SIGHUP: the work going on is cancelled
    // (gpg is ended and what it wrote removed), and every event loop ends,
    // each wait once its work has stopped; the status tells the signal.
    QObject::connect(&EndSignals::install(), &EndSignals::ending, &app, [](int signalNumber) {
        ModalWait::cancelAll();
        QCoreApplication::exit(128 + signalNumber);
    });

    // What a killed run left behind (a decryption on a stick) goes now, and
    // whenever a stick is plugged in again while the program runs; one line
    // says what went.
    namespace Journal = FileOps::TemporaryJournal;
    const auto tell = [](const QStringList &removed, QWidget *window) {
        const QString line = Journal::cleanUpLine(removed);
        if (line.isEmpty())
            return;
        if (window)
            Desktop::instance().message(window, line);
        else
            std::fputs(("belegwerk: " + line + '\n').toUtf8().constData(), stderr);
    };
    const QStringList removedAtStart = Journal::cleanUp();
    tell(removedAtStart, nullptr);

    if (start.mode == CommandLine::Mode::Check)
        return checkAlone(start.path);

    TForm1 mainWindow;
    Form1 = &mainWindow;
    TForm_FileCrypt cryptWindow(&mainWindow);
    Form_FileCrypt = &cryptWindow;

    mainWindow.show();
    if (!removedAtStart.isEmpty())
        QTimer::singleShot(0, &mainWindow, [&] { tell(removedAtStart, &mainWindow); });
    const Journal::MountWatch mounts;
    QObject::connect(&mounts, &Journal::MountWatch::removed, &mainWindow,
                     [&](const QStringList &removed) { tell(removed, &mainWindow); });
    // A file from the command line is taken as a drop would be, once the
    // window is up.
    if (!start.path.isEmpty())
        QTimer::singleShot(0, &mainWindow, [&] { mainWindow.takeFile(start.path); });
    const int status = app.exec();
    Form_FileCrypt = nullptr;
    Form1 = nullptr;
    return status;
}
