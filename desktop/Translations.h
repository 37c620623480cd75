// Qt's own texts (the buttons of message boxes, the file dialog, context
// menus) in German, whatever the user's locale: the program speaks German
// only.
#pragma once

class QCoreApplication;
class QTranslator;

// Loads Qt's German catalogue (qtbase_de) from Qt's translations folder and
// installs it in app, which owns it. nullptr when the catalogue is missing.
QTranslator *installQtGerman(QCoreApplication &app);
