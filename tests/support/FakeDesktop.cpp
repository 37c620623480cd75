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

void FakeDesktop::message(QWidget *, const QString &text)
{
    shown.append({QStringLiteral("message"), QString(), text});
    if (onShown)
        onShown(shown.last());
}

void FakeDesktop::error(QWidget *, const QString &text)
{
    shown.append({QStringLiteral("error"), QString(), text});
    if (onShown)
        onShown(shown.last());
}

bool FakeDesktop::question(QWidget *, const QString &caption, const QString &text)
{
    shown.append({QStringLiteral("question"), caption, text});
    if (onShown)
        onShown(shown.last());
    if (answers.isEmpty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return false;
    }
    return answers.dequeue();
}

QString FakeDesktop::openFileName(QWidget *, const QString &initialDir, const QStringList &filters)
{
    fileDialogDirs << initialDir;
    fileDialogFilters << filters;
    if (files.isEmpty()) {
        ADD_FAILURE() << "unexpected file dialog";
        return {};
    }
    return files.dequeue();
}

bool FakeDesktop::print(QWidget *, QPrinter &printer)
{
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
