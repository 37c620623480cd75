// Renders the README's pictures: the main window with the digests of a
// sample file, the sheet panel, the check window with each verdict, and the
// encryption window; and writes the sheet's printed page as ausdruck.pdf,
// which tools/screenshots.sh turns into a picture. Run by
// tools/screenshots.sh under Xvfb.
#include "attestation_window/SheetCheckWindow.h"
#include "attestation_window/Unit1.h"
#include "encryption_window/FileCrypt.h"
#include "desktop/Clock.h"
#include "desktop/Desktop.h"
#include "page/SheetPrint.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTimer>

namespace {

// Answers the file dialog with the sample file and every question with No.
class ScriptedDesktop final : public Desktop
{
public:
    QString file;
    void message(QWidget *, const QString &) override {}
    void error(QWidget *, const QString &) override {}
    bool question(QWidget *, const QString &, const QString &, Preset) override { return false; }
    bool compare(QWidget *, const QString &, const QString &, const QStringList &, const QString &) override
    {
        return false;
    }
    QString openFileName(QWidget *, const QString &, const QStringList &) override { return file; }
    bool print(QWidget *, QPrinter &, const QString &) override { return false; }
    int choice(QWidget *, const QString &, const QString &, const QStringList &, int) override { return -1; }
    QString folderName(QWidget *, const QString &, const QString &) override { return {}; }
    QString saveFileName(QWidget *, const QString &, const QString &) override { return {}; }
    void openDirectory(const QString &) override {}
    void openDocument(const QString &) override {}
    void openUrl(const QString &) override {}
};

bool save(QWidget *w, const QString &path)
{
    return w->grab().save(path, "PNG");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/belegwerk/belegwerk.png")));

    // A stable path and moment, so that renewed pictures differ only where
    // the windows changed.
    QDir dir(QDir::temp().filePath(QStringLiteral("praxis")));
    dir.mkpath(QStringLiteral("."));
    Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)));
    ScriptedDesktop desktop;
    desktop.file = dir.filePath(QStringLiteral("praxis-sicherung.db"));
    QFile sample(desktop.file);
    if (!sample.open(QIODevice::WriteOnly))
        return 1;
    sample.write(QByteArray(3 << 20, 'P'));
    sample.flush();
    sample.setFileTime(QDateTime(QDate(2026, 12, 14), QTime(8, 58, 40)), QFileDevice::FileModificationTime);
    sample.close();
    Desktop::install(&desktop);

    TForm1 form;
    Form1 = &form;
    TForm_FileCrypt crypt(&form);
    Form_FileCrypt = &crypt;
    form.show();

    int status = 1;
    QTimer::singleShot(300, [&] {
        form.Bt_Dateiwahl->click();
        bool ok = save(&form, out + QStringLiteral("/hauptfenster.png"));
        form.Bt_Ausdruck_vorbereiten->click();
        ok = save(&form, out + QStringLiteral("/beleg.png")) && ok;
        form.Bt_Druckdatei->click();
        form.Bt_Ende1->click();

        // The page that "Drucken …" prints, with the code under the text.
        QFile sheet(desktop.file + QStringLiteral("____.txt"));
        QFile page(out + QStringLiteral("/ausdruck.pdf"));
        ok = sheet.open(QIODevice::ReadOnly) && page.open(QIODevice::WriteOnly)
            && page.write(SheetPrint::pdf(sheet.readAll(), QStringLiteral("praxis-sicherung.db____.txt"))) > 0 && ok;
        page.close();

        // The sheet just saved, checked with the file as it is and after one
        // byte changed.
        SheetCheckWindow check(&form);
        check.check(desktop.file + QStringLiteral("____.txt"));
        ok = save(&check, out + QStringLiteral("/pruefen-unveraendert.png")) && ok;
        QFile changed(desktop.file);
        if (changed.open(QIODevice::ReadWrite) && changed.seek(1000)) {
            changed.write("p");
            changed.flush();
            changed.setFileTime(QDateTime(QDate(2027, 2, 3), QTime(17, 21, 9)), QFileDevice::FileModificationTime);
        }
        changed.close();
        check.check(desktop.file + QStringLiteral("____.txt"));
        ok = save(&check, out + QStringLiteral("/pruefen-abweichung.png")) && ok;
        check.hide();

        crypt.show();
        crypt.BT_Cry_File->click();
        QTimer::singleShot(300, [&, ok] {
            const bool all = save(&crypt, out + QStringLiteral("/verschluesseln.png")) && ok;
            status = all ? 0 : 1;
            QApplication::quit();
        });
    });
    app.exec();
    QFile::remove(desktop.file);
    QFile::remove(desktop.file + QStringLiteral("____.txt"));
    dir.rmdir(QStringLiteral("."));
    Form_FileCrypt = nullptr;
    Form1 = nullptr;
    return status;
}
