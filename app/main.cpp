// Start-up: the application, the main window, the hidden encryption window,
// the event loop.
#include "attestation_window/Unit1.h"
#include "encryption_window/FileCrypt.h"
#include "platform/Translations.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    installQtGerman(app);
    QApplication::setApplicationName(QStringLiteral("Belegwerk"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.Belegwerk"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/belegwerk/belegwerk.png")));

    TForm1 mainWindow;
    Form1 = &mainWindow;
    TForm_FileCrypt cryptWindow(&mainWindow);
    Form_FileCrypt = &cryptWindow;

    mainWindow.show();
    const int status = app.exec();
    Form_FileCrypt = nullptr;
    Form1 = nullptr;
    return status;
}
