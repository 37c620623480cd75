#include "support/FakeDesktop.h"

#include <QPrinter>

#include <gtest/gtest.h>

QStringList FakeDesktop::texts(const QString &kind) const
{
    QStringList out;
    for (const auto &s : shown)
        if (s.kind == kind)
            out << s.text;
    return out;
}

QString FakeDesktop::nextAnswer(QQueue<QString> &queue, const char *dialog)
{
    if (queue.isEmpty()) {
        ADD_FAILURE() << "unexpected " << dialog;
        return {};
    }
    return queue.dequeue();
}

void FakeDesktop::record(const Shown &shownNow)
{
    shown.append(shownNow);
    if (onShown)
        onShown(shown.last());
}

void FakeDesktop::message(QWidget *parent, const QString &text)
{
    record({QStringLiteral("message"), QString(), text, Preset::Yes});
    if (realBoxes)
        m_qt->message(parent, text);
}

void FakeDesktop::error(QWidget *parent, const QString &text)
{
    record({QStringLiteral("error"), QString(), text, Preset::Yes});
    if (realBoxes)
        m_qt->error(parent, text);
}

bool FakeDesktop::question(QWidget *parent, const QString &caption, const QString &text, Preset preset)
{
    record({QStringLiteral("question"), caption, text, preset});
    if (realBoxes)
        m_qt->question(parent, caption, text, preset);
    if (answers.isEmpty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return false;
    }
    return answers.dequeue();
}

bool FakeDesktop::compare(QWidget *parent, const QString &caption, const QString &text, const QStringList &lines,
                          const QString &ask)
{
    record({QStringLiteral("compare"), caption, QStringList{text, lines.join(QLatin1Char('\n')), ask}.join(QLatin1Char('\n')),
            Preset::No});
    if (realBoxes)
        m_qt->compare(parent, caption, text, lines, ask);
    if (answers.isEmpty()) {
        ADD_FAILURE() << "unexpected comparison: " << text.toStdString();
        return false;
    }
    return answers.dequeue();
}

int FakeDesktop::choice(QWidget *parent, const QString &caption, const QString &text, const QStringList &buttons,
                        int preset)
{
    record({QStringLiteral("choice"), caption, text, Preset::Yes, buttons, preset});
    if (realBoxes)
        m_qt->choice(parent, caption, text, buttons, preset);
    if (choices.isEmpty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return -1;
    }
    const QString pressed = choices.dequeue();
    if (pressed.isEmpty())
        return -1;
    const int index = int(buttons.indexOf(pressed));
    EXPECT_GE(index, 0) << "no button " << pressed.toStdString() << " in: " << text.toStdString();
    return index;
}

QString FakeDesktop::folderName(QWidget *, const QString &, const QString &initialDir)
{
    folderDialogDirs << initialDir;
    return nextAnswer(folders, "folder dialog");
}

QString FakeDesktop::saveFileName(QWidget *, const QString &, const QString &proposed)
{
    saveDialogProposals << proposed;
    return nextAnswer(saveNames, "save dialog");
}

QString FakeDesktop::openFileName(QWidget *, const QString &initialDir, const QStringList &filters)
{
    fileDialogDirs << initialDir;
    fileDialogFilters << filters;
    return nextAnswer(files, "file dialog");
}

bool FakeDesktop::print(QWidget *, QPrinter &printer, const QString &fileProposal)
{
    printProposals << fileProposal;
    if (printFiles.isEmpty()) {
        ADD_FAILURE() << "unexpected print dialog";
        return false;
    }
    const QString file = printFiles.dequeue();
    if (file.isEmpty())
        return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    return true;
}
