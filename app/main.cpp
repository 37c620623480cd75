// Start-up: the command line (read before the application object exists),
// the application, then either the main window with the hidden encryption
// window, or the check window alone; the event loop.
#include "app/CommandLine.h"
#include "attestation_window/SheetCheckWindow.h"
#include "attestation_window/Unit1.h"
#include "encryption_window/FileCrypt.h"
#include "desktop/ModalWait.h"
#include "desktop/Translations.h"
#include "files/EndSignals.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdio>

namespace {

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
    QApplication app(qtArgc, start.qtArguments.data());
    installQtGerman(app);
    QApplication::setApplicationName(QStringLiteral("Belegwerk"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.Belegwerk"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/belegwerk/belegwerk.png")));
    // SIGTERM (a logout), SIGINT and SIGHUP: the work going on is cancelled
    // (gpg is ended and what it wrote removed), and every event loop ends,
    // each wait once its work has stopped; the status tells the signal.
    QObject::connect(&EndSignals::install(), &EndSignals::ending, &app, [](int signalNumber) {
        ModalWait::cancelAll();
        QCoreApplication::exit(128 + signalNumber);
    });

    if (start.mode == CommandLine::Mode::Check)
        return checkAlone(start.path);

    TForm1 mainWindow;
    Form1 = &mainWindow;
    TForm_FileCrypt cryptWindow(&mainWindow);
    Form_FileCrypt = &cryptWindow;

    mainWindow.show();
    // A file from the command line is taken as a drop would be, once the
    // window is up.
    if (!start.path.isEmpty())
        QTimer::singleShot(0, &mainWindow, [&] { mainWindow.takeFile(start.path); });
    const int status = app.exec();
    Form_FileCrypt = nullptr;
    Form1 = nullptr;
    return status;
}
