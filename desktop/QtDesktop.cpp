#include "desktop/Desktop.h"
#include "desktop/Openers.h"
#include "terminal/TerminalText.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPrintDialog>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The texts of message boxes carry file names, lines of a sheet and an
// authority's words: they are shown as they are, never read as markup, and
// a direction control or a control character in them shows as its escape.
int exec(QMessageBox &box)
{
    box.setTextFormat(Qt::PlainText);
    box.setText(Terminal::visible(box.text()));
    return box.exec();
}

class QtDesktop final : public Desktop
{
public:
    void message(QWidget *parent, const QString &text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
        exec(box);
    }

    void error(QWidget *parent, const QString &text) override
    {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Fehler"), text, QMessageBox::Ok, parent);
        exec(box);
    }

    bool question(QWidget *parent, const QString &caption, const QString &text, Preset preset) override
    {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
        box.setDefaultButton(preset == Preset::No ? QMessageBox::No : QMessageBox::Yes);
        return exec(box) == QMessageBox::Yes;
    }

    bool compare(QWidget *parent, const QString &caption, const QString &text, const QStringList &lines,
                 const QString &ask) override
    {
        QDialog dialog(parent);
        dialog.setWindowTitle(caption);
        auto *layout = new QVBoxLayout(&dialog);
        const auto label = [&](const QString &shown, const char *name) {
            auto *l = new QLabel(shown, &dialog);
            l->setObjectName(QLatin1String(name));
            l->setTextFormat(Qt::PlainText);
            l->setWordWrap(true);
            layout->addWidget(l);
            return l;
        };
        label(text, "compareText");
        QLabel *shownLines = label(lines.join(QLatin1Char('\n')), "compareLines");
        shownLines->setWordWrap(false);
        QFont large = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        large.setPointSizeF(std::max(large.pointSizeF(), QFont().pointSizeF()) * 1.6);
        shownLines->setFont(large);
        shownLines->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label(ask, "compareAsk");
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, &dialog);
        buttons->button(QDialogButtonBox::No)->setDefault(true);
        buttons->button(QDialogButtonBox::No)->setFocus();
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        return dialog.exec() == QDialog::Accepted;
    }

    int choice(QWidget *parent, const QString &caption, const QString &text, const QStringList &buttons,
               int preset) override
    {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
        QList<QAbstractButton *> added;
        for (const QString &name : buttons)
            added << box.addButton(name, QMessageBox::AcceptRole);
        if (preset >= 0 && preset < added.size())
            box.setDefaultButton(static_cast<QPushButton *>(added[preset]));
        exec(box);
        return int(added.indexOf(box.clickedButton()));
    }

    QString folderName(QWidget *parent, const QString &caption, const QString &initialDir) override
    {
        return QFileDialog::getExistingDirectory(parent, caption, initialDir);
    }

    QString saveFileName(QWidget *parent, const QString &caption, const QString &proposed) override
    {
        return QFileDialog::getSaveFileName(parent, caption, proposed, QString(), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }

    QString openFileName(QWidget *parent, const QString &initialDir, const QStringList &filters) override
    {
        return QFileDialog::getOpenFileName(parent, QString(), initialDir, filters.join(QStringLiteral(";;")));
    }

    bool print(QWidget *parent, QPrinter &printer, const QString &fileProposal) override
    {
        QPrintDialog dialog(&printer, parent);
        // Qt proposes a file in the home folder; its field for the file name
        // (named "filename" in Qt's own form) gets ours. Setting the
        // printer's output file instead would make a file the first choice.
        if (auto *file = dialog.findChild<QLineEdit *>(QStringLiteral("filename")); file && !fileProposal.isEmpty())
            file->setText(fileProposal);
        return dialog.exec() == QDialog::Accepted;
    }

    void openDirectory(const QString &path) override { Openers::openDirectory(path); }
    void openDocument(const QString &path) override { Openers::openDocument(path); }
    void openUrl(const QString &address) override { Openers::openUrl(address); }
};

QtDesktop g_qtDesktop;
Desktop *g_installed = nullptr;

} // namespace

Desktop &Desktop::instance()
{
    return g_installed ? *g_installed : g_qtDesktop;
}

void Desktop::install(Desktop *desktop)
{
    g_installed = desktop;
}
