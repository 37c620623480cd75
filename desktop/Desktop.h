// The one seam for everything modal or outside the process: message boxes,
// the file dialog and the desktop's openers. The program installs the Qt
// implementation; tests install a scripted one.
#pragma once

#include <QString>
#include <QStringList>

class QPrinter;
class QWidget;

class Desktop
{
public:
    virtual ~Desktop() = default;

    // Plain notice with one OK button.
    virtual void message(QWidget *parent, const QString &text) = 0;
    // Error dialog with one OK button.
    virtual void error(QWidget *parent, const QString &text) = 0;
    // Which answer of a question Return gives.
    enum class Preset { Yes, No };
    // Yes/No question with the question icon; true for Yes. preset is the
    // default button.
    virtual bool question(QWidget *parent, const QString &caption, const QString &text, Preset preset) = 0;
    bool question(QWidget *parent, const QString &caption, const QString &text)
    {
        return question(parent, caption, text, Preset::Yes);
    }
    // A Yes/No question for comparing lines with paper: text above, the
    // lines large in a fixed-width font, ask under them; No is the default
    // button. True for Yes.
    virtual bool compare(QWidget *parent, const QString &caption, const QString &text, const QStringList &lines,
                         const QString &ask) = 0;
    // A question whose answers are named buttons (with the question icon);
    // the index of the button pressed, or -1 when the box was closed
    // without one. preset is the index of the default button, which Return
    // presses.
    virtual int choice(QWidget *parent, const QString &caption, const QString &text, const QStringList &buttons,
                       int preset) = 0;
    // File-open dialog; the chosen path, or an empty text when cancelled.
    // filters are name filters as the dialog lists them ("Texte (*.txt)"),
    // the first one preselected; without any, every file is listed.
    virtual QString openFileName(QWidget *parent, const QString &initialDir, const QStringList &filters) = 0;
    QString openFileName(QWidget *parent, const QString &initialDir) { return openFileName(parent, initialDir, {}); }
    // Folder dialog starting in initialDir; the chosen folder, or an empty
    // text when cancelled.
    virtual QString folderName(QWidget *parent, const QString &caption, const QString &initialDir) = 0;
    // Save dialog with a proposed path; the chosen path, or an empty text
    // when cancelled. A path that exists is never proposed for replacing:
    // the caller refuses it.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &proposed) = 0;
    // The desktop's print dialog for printer; true when the user confirmed,
    // and printer then holds the choice (a printer, or a PDF file).
    // fileProposal is the PDF file the dialog proposes for printing into a
    // file (a printer stays the first choice).
    virtual bool print(QWidget *parent, QPrinter &printer, const QString &fileProposal) = 0;
    // Hand a directory, a document or a web address to the desktop's opener;
    // nobody waits for it. An opener that fails is reported later through
    // error().
    virtual void openDirectory(const QString &path) = 0;
    virtual void openDocument(const QString &path) = 0;
    virtual void openUrl(const QString &address) = 0;

    // The installed implementation (the Qt one unless a test installed another).
    static Desktop &instance();
    // Installs an implementation; the caller keeps ownership. nullptr restores
    // the Qt implementation.
    static void install(Desktop *desktop);
};

// Runs a handler body; an exception that escapes it is shown as an error
// dialog instead of crossing the event loop.
template <class Fn>
void guarded(QWidget *parent, Fn &&body);

#include <exception>

template <class Fn>
void guarded(QWidget *parent, Fn &&body)
{
    try {
        body();
    } catch (const std::exception &e) {
        Desktop::instance().error(parent, QString::fromUtf8(e.what()));
    }
}
