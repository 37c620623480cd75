// Scripted stand-in for the desktop seam: answers questions and file dialogs
// from queues filled by the test, and records everything shown or opened.
#pragma once

#include "platform/Desktop.h"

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
        QString kind; // "message", "error", "question"
        QString caption;
        QString text;
    };

    FakeDesktop() { Desktop::install(this); }
    ~FakeDesktop() override { Desktop::install(nullptr); }

    // Answers for the next questions and file dialogs, in order. A question
    // or file dialog without a queued answer fails the test.
    QQueue<bool> answers;
    QQueue<QString> files; // an empty text cancels the dialog

    // Runs when a plain message, error or question is shown (before it is
    // answered), e.g. to inspect the window at that moment.
    std::function<void(const Shown &)> onShown;

    QList<Shown> shown;
    QStringList fileDialogDirs;
    QStringList openedDirectories;
    QStringList openedDocuments;
    QStringList openedUrls;

    QStringList texts(const QString &kind) const;

    void message(QWidget *, const QString &text) override;
    void error(QWidget *, const QString &text) override;
    bool question(QWidget *, const QString &caption, const QString &text) override;
    QString openFileName(QWidget *, const QString &initialDir) override;
    void openDirectory(const QString &path) override { openedDirectories << path; }
    void openDocument(const QString &path) override { openedDocuments << path; }
    void openUrl(const QString &address) override { openedUrls << address; }
};
