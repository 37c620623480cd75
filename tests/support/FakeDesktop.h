// Scripted stand-in for the desktop seam: answers questions and file dialogs
// from queues filled by the test, and records everything shown or opened.
#pragma once

#include "desktop/Desktop.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

class FakeDesktop : public Desktop
{
public:
    struct Shown
    {
        QString kind; // "message", "error", "question", "compare" (text, lines and question, one a line)
        QString caption;
        QString text;
        Desktop::Preset preset; // a question's default button
        QStringList buttons = {}; // a choice's buttons
        int presetButton = -1;    // a choice's default button
    };

    FakeDesktop()
    {
        Desktop::install(nullptr);
        m_qt = &Desktop::instance();
        Desktop::install(this);
    }
    ~FakeDesktop() override { Desktop::install(nullptr); }

    // Answers for the next questions and file dialogs, in order. A question
    // or file dialog without a queued answer fails the test.
    QQueue<bool> answers;
    QQueue<QString> files; // an empty text cancels the dialog
    // Answers for the next questions with named buttons: the text of the
    // button to press, or an empty text to close the box without one.
    QQueue<QString> choices;
    // Answers for the next folder and save dialogs; an empty text cancels.
    QQueue<QString> folders;
    QQueue<QString> saveNames;
    // Answers for the next print dialogs: a PDF file to print into, or an
    // empty text to cancel. A print dialog without one fails the test.
    QQueue<QString> printFiles;

    // Runs when a plain message, error or question is shown (before it is
    // answered), e.g. to inspect the window at that moment.
    std::function<void(const Shown &)> onShown;
    // When set, plain messages, errors and questions are also shown in the
    // program's own Qt message boxes, so that a test can see what they show
    // (a ShownWatcher<QMessageBox> has to close them). A question's answer
    // still comes from answers.
    bool realBoxes = false;

    QList<Shown> shown;
    QStringList fileDialogDirs;
    QStringList folderDialogDirs;
    QStringList saveDialogProposals;
    QList<QStringList> fileDialogFilters;
    QStringList openedDirectories;
    QStringList openedDocuments;
    QStringList printProposals; // the file each print dialog proposed
    QStringList openedUrls;

    QStringList texts(const QString &kind) const;

    void message(QWidget *, const QString &text) override;
    void error(QWidget *, const QString &text) override;
    using Desktop::question;
    bool question(QWidget *, const QString &caption, const QString &text, Preset preset) override;
    bool compare(QWidget *, const QString &caption, const QString &text, const QStringList &lines,
                 const QString &ask) override;
    int choice(QWidget *, const QString &caption, const QString &text, const QStringList &buttons,
               int preset) override;
    QString folderName(QWidget *, const QString &caption, const QString &initialDir) override;
    QString saveFileName(QWidget *, const QString &caption, const QString &proposed) override;
    using Desktop::openFileName;
    QString openFileName(QWidget *, const QString &initialDir, const QStringList &filters) override;
    bool print(QWidget *, QPrinter &printer, const QString &fileProposal) override;
    void openDirectory(const QString &path) override { openedDirectories << path; }
    void openDocument(const QString &path) override { openedDocuments << path; }
    void openUrl(const QString &address) override { openedUrls << address; }

private:
    void record(const Shown &shownNow);
    // The next queued answer of a dialog; the test fails when there is none.
    static QString nextAnswer(QQueue<QString> &queue, const char *dialog);

    Desktop *m_qt; // the program's own implementation
};
