/*
 * Loads Qt's German catalogue and installs it. If the load fails, the translator is deleted at
 * once, so nothing is installed or left on the application.
 */
#include "desktop/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QTranslator *installQtGerman(QCoreApplication &app)
{
    auto *german = new QTranslator(&app);
    if (!german->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete german;
        return nullptr;
    }
    QCoreApplication::installTranslator(german);
    return german;
}
