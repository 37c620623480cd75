// Text from outside (the lines of a sheet, file names, an authority's name
// and words) is shown as it is. Markup in it is never rendered: not in the
// check window, the main window, the time-stamp dialog and its notices, nor
// in any message box of the desktop seam. What a label shows is read the way
// a screen reader gets it from Qt: rendered markup comes back without its
// tags, an image as U+FFFC.
#include "attestation_window/SheetCheckWindow.h"
#include "attestation_window/TimeStampDialog.h"
#include "attestation_window/Unit1.h"
#include "desktop/Clock.h"
#include "encryption_window/FileCrypt.h"
#include "encryption_window/GpgCommand.h"
#include "support/DialogWatcher.h"
#include "support/EncryptionWindowHarness.h"
#include "support/FakeDesktop.h"
#include "support/LocalTimeStampAuthority.h"
#include "support/QtPrinters.h"
#include "support/SheetBytes.h"
#include "support/TestFiles.h"
#include "terminal/TerminalText.h"
#include "timestamp/TimeStampSettings.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace testpki;
using Answer = LocalHttpResponder::Answer;

namespace {

const CertificateAuthority &testCa()
{
    static const CertificateAuthority ca{"Belegwerk-Test-CA"};
    return ca;
}

// Markup as it may stand in a line of a sheet or in an authority's words,
// and as it fits into a file name (no slash).
const QStringList LineMarkup{QStringLiteral("<b>fett</b>"),
                             QStringLiteral("<font color=green size=7>Die Datei ist unverändert.</font>"),
                             QStringLiteral("<img src=\"beleg.png\">")};
const QStringList NameMarkup{QStringLiteral("<b>fett"), QStringLiteral("<font color=green>grün"),
                             QStringLiteral("<img src=x>")};

QString displayed(QLabel *label)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(label);
    return face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("(kein Zugang zur Anzeige)");
}

// One place where outside text is shown: the text it was given and what it
// shows.
struct Seen
{
    QString where;
    QString raw;
    QString shown;
};

Seen seenIn(QLabel *label)
{
    if (label == nullptr)
        return {QStringLiteral("(no label)"), QString(), QStringLiteral("(no label)")};
    return {label->objectName(), label->text(), displayed(label)};
}

class OutsideText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)));
        caFile = dir.filePath("ca.pem");
        testCa().writePem(caFile);
        // Stamps of the test CA are trusted, as after a stamp taken with it.
        TimeStamp::remember(QUrl(QStringLiteral("http://127.0.0.1/tsa")), caFile);
        desktop.realBoxes = true;
    }
    void TearDown() override
    {
        Form1 = nullptr;
        Clock::setFixed({});
    }

    // A file of this case's folder; its path.
    QString make(const QString &name, const QByteArray &content)
    {
        const QString path = folder + QLatin1Char('/') + name;
        writeFile(path, content);
        return path;
    }

    // The checked sheet's label of that name once the check is over.
    Seen checkWindowLabel(const QString &sheet, const char *name)
    {
        SheetCheckWindow window;
        window.check(sheet);
        return seenIn(window.findChild<QLabel *>(QString::fromLatin1(name)));
    }

    // The main window with the file chosen and, when prepare, its sheet
    // prepared.
    std::unique_ptr<TForm1> mainWindowWith(const QString &path, bool prepare)
    {
        auto form = std::make_unique<TForm1>();
        Form1 = form.get();
        desktop.files.enqueue(path);
        QTest::mouseClick(form->Bt_Dateiwahl, Qt::LeftButton);
        if (prepare)
            QTest::mouseClick(form->Bt_Ausdruck_vorbereiten, Qt::LeftButton);
        return form;
    }

    // "Zeitstempel …" on a prepared sheet; the dialog is handled by fill.
    void pressStamp(TForm1 &form, const std::function<void(TimeStampDialog *)> &fill)
    {
        ShownWatcher<TimeStampDialog> watcher(fill);
        QTest::mouseClick(form.Bt_Zeitstempel, Qt::LeftButton);
        EXPECT_EQ(watcher.shown, 1);
    }
    void pressStampAsking(TForm1 &form, const QUrl &authority)
    {
        pressStamp(form, [&](TimeStampDialog *dialog) {
            dialog->authorityField()->setText(authority.toString());
            dialog->caFileField()->setText(caFile);
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        });
    }

    QTemporaryDir dir;
    QString folder; // this case's
    QString caFile;
    FakeDesktop desktop;
    QList<Seen> boxes; // every Qt message box shown, in order
    ShownWatcher<QMessageBox> boxWatcher{[this](QMessageBox *box) {
        Seen seen = seenIn(box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")));
        seen.where = QStringLiteral("message box: ") + seen.where;
        boxes << seen;
        box->done(QMessageBox::No);
    }};
};

TEST_F(OutsideText, IsShownAsItIs)
{
    const QByteArray abc = "abc";
    const auto sheetWith = [](const QByteArray &from, const QString &to) {
        return QByteArray(SheetBytes::Whole).replace(from, to.toUtf8());
    };
    const struct
    {
        const char *name;
        bool inFileName; // NameMarkup, else LineMarkup
        std::function<QList<Seen>(const QString &markup)> show;
    } rows[] = {
        // The check window.
        {"check window: the sheet's name line", false,
         [&](const QString &markup) {
             make("praxis.db", abc);
             const QString sheet = make("praxis.db____.txt", sheetWith("Dateiname : Praxis ö.db", "Dateiname : " + markup));
             return QList<Seen>{checkWindowLabel(sheet, "sheetName")};
         }},
        {"check window: the sheet's date line", false,
         [&](const QString &markup) {
             make("praxis.db", abc);
             const QString sheet = make("praxis.db____.txt", sheetWith("14.12.2026 09:05:03", markup));
             return QList<Seen>{checkWindowLabel(sheet, "sheetStamp")};
         }},
        {"check window: the paths of sheet and file", true,
         [&](const QString &markup) {
             make(markup + ".db", abc);
             const QString sheet = make(markup + ".db____.txt", SheetBytes::Whole);
             return QList<Seen>{checkWindowLabel(sheet, "sheetPath"), checkWindowLabel(sheet, "filePath")};
         }},
        {"check window: the reason", true,
         [&](const QString &markup) {
             return QList<Seen>{checkWindowLabel(make(markup + "____.txt", "kein Beleg"), "reason")};
         }},
        {"check window: the authority in the stamp line", false,
         [&](const QString &markup) {
             const TimeStampAuthority tsa(markup.toUtf8().constData(), testCa());
             make("praxis.db", abc);
             make("praxis.db____.tsr", tsa.stamp(sha256Of(abc)));
             return QList<Seen>{checkWindowLabel(make("praxis.db____.txt", SheetBytes::Whole), "stamp")};
         }},
        {"check window: the message that the file is missing", true,
         [&](const QString &markup) {
             const QString sheet = make(markup + "____.txt", sheetWith("Dateiname : Praxis ö.db", "Dateiname : " + markup));
             desktop.files.enqueue(QString()); // no other file chosen
             checkWindowLabel(sheet, "reason");
             return boxes;
         }},
        // The main window.
        {"main window: the name and path fields", true,
         [&](const QString &markup) {
             const QString path = make(markup + ".db", abc);
             const auto form = mainWindowWith(path, false);
             return QList<Seen>{{"Ed_Dateiname", markup + ".db", form->Ed_Dateiname->displayText()},
                                {"Ed_Dateipfad", path, form->Ed_Dateipfad->displayText()}};
         }},
        {"main window: the prepared sheet", true,
         [&](const QString &markup) {
             const auto form = mainWindowWith(make(markup + ".db", abc), true);
             return QList<Seen>{
                 {"Mm_Ausdruck1", QString::fromUtf8(form->sheetText()).remove(QLatin1Char('\r')), form->Mm_Ausdruck1->toPlainText()}};
         }},
        {"main window: the rename question", true,
         [&](const QString &markup) {
             const auto form = mainWindowWith(make(markup + ".db", abc), false);
             desktop.answers.enqueue(false);
             QTest::mouseClick(form->Bt_Rename, Qt::LeftButton);
             return boxes;
         }},
        {"main window: the question before a print file is replaced", true,
         [&](const QString &markup) {
             const QString path = make(markup + ".db", abc);
             make(markup + ".db____.txt", "alt");
             const auto form = mainWindowWith(path, true);
             desktop.answers.enqueue(false);
             QTest::mouseClick(form->Bt_Druckdatei, Qt::LeftButton);
             return boxes;
         }},
        // Time stamps.
        {"time-stamp dialog: the file", true,
         [&](const QString &markup) {
             const auto form = mainWindowWith(make(markup + ".db", abc), true);
             QList<Seen> seen;
             pressStamp(*form, [&](TimeStampDialog *dialog) {
                 seen << seenIn(dialog->findChild<QLabel *>(QStringLiteral("file")));
                 dialog->reject();
             });
             return seen;
         }},
        {"time-stamp dialog: a CA file that cannot be read", true,
         [&](const QString &markup) {
             const auto form = mainWindowWith(make("praxis.db", abc), true);
             pressStamp(*form, [&](TimeStampDialog *dialog) {
                 dialog->authorityField()->setText(QStringLiteral("http://127.0.0.1:9/tsa"));
                 dialog->caFileField()->setText(folder + QLatin1Char('/') + markup + ".pem");
                 QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
                 dialog->reject();
             });
             return boxes;
         }},
        {"time-stamp notice: the saved stamp's file", true,
         [&](const QString &markup) {
             const TimeStampAuthority tsa("Test-Zeitstempelstelle", testCa());
             LocalHttpResponder server([&](const QByteArray &query) { return Answer{200, tsa.reply(query)}; });
             const auto form = mainWindowWith(make(markup + ".db", abc), true);
             pressStampAsking(*form, server.url());
             return boxes;
         }},
        {"time-stamp notice: the authority's name", false,
         [&](const QString &markup) {
             const TimeStampAuthority tsa(markup.toUtf8().constData(), testCa());
             LocalHttpResponder server([&](const QByteArray &query) { return Answer{200, tsa.reply(query)}; });
             const auto form = mainWindowWith(make("praxis.db", abc), true);
             pressStampAsking(*form, server.url());
             return boxes;
         }},
        {"time-stamp notice: the authority's refusal", false,
         [&](const QString &markup) {
             const TimeStampAuthority tsa("Test-Zeitstempelstelle", testCa());
             LocalHttpResponder server([&](const QByteArray &query) { return Answer{200, tsa.refusal(query, markup.toUtf8())}; });
             const auto form = mainWindowWith(make("praxis.db", abc), true);
             pressStampAsking(*form, server.url());
             return boxes;
         }},
        // The encryption window.
        {"encryption window: the question before an output is replaced", true,
         [&](const QString &markup) {
             const QString input = make(markup + ".db", abc);
             writeFile(GpgCommand::outputPath(input, GpgCommand::Request::EncryptAscii), "alt");
             TForm_FileCrypt crypt;
             crypt.show();
             crypt.BT_Cry_File->click();
             desktop.files.enqueue(input);
             crypt.Bt_CryFile_waehlen->click();
             crypt.RadioButton1->setChecked(true);
             Harness::enter(crypt.Elem_Ed_FilePW_1, QStringLiteral("geheim123"));
             Harness::enter(crypt.Elem_Ed_FilePW_2, QStringLiteral("geheim123"));
             desktop.answers.enqueue(false);
             crypt.Elem_Bt_File_crypten->click();
             return boxes;
         }},
    };
    int n = 0;
    for (const auto &row : rows)
        for (const QString &markup : row.inFileName ? NameMarkup : LineMarkup) {
            SCOPED_TRACE(std::string(row.name) + " with " + markup.toStdString());
            folder = dir.filePath(QString::number(++n));
            ASSERT_TRUE(QDir().mkpath(folder));
            boxes.clear();
            desktop.shown.clear();
            const QList<Seen> seen = row.show(markup);
            bool carried = false;
            for (const Seen &s : seen) {
                EXPECT_EQ(s.shown, s.raw) << s.where.toStdString();
                carried = carried || s.raw.contains(markup);
            }
            EXPECT_TRUE(carried) << "the markup reached none of the places looked at";
            EXPECT_TRUE(desktop.answers.isEmpty() && desktop.files.isEmpty());
        }
}

// A line feed, a tab or a direction control in outside text shows as its
// escape, as on the terminal: a certificate name cannot add a line of its
// own under the stamp line ("Zweite Zeile, gültig"), and a right-to-left
// override cannot make "praxis\u202Ebd.exe" read "praxisexe.db".
TEST_F(OutsideText, ControlAndDirectionCharactersShowEscaped)
{
    const QByteArray abc = "abc";
    const QStringList names{QStringLiteral("praxis\u202Ebd.exe"), QStringLiteral("Zeile\tzwei\u2067")};
    const QStringList certificateNames{QStringLiteral("Stelle\nZweite Zeile, gültig"), QStringLiteral("Stelle \u202Etlig")};
    const struct
    {
        const char *name;
        bool inFileName; // names, else certificateNames
        std::function<QList<Seen>(const QString &text)> show;
    } rows[] = {
        {"check window: the sheet's name line", true,
         [&](const QString &text) {
             make("praxis.db", abc);
             const QString sheet = make("praxis.db____.txt", QByteArray(SheetBytes::Whole).replace("Praxis ö.db", text.toUtf8()));
             return QList<Seen>{checkWindowLabel(sheet, "sheetName")};
         }},
        {"check window: the paths of sheet and file", true,
         [&](const QString &text) {
             make(text, abc);
             const QString sheet = make(text + "____.txt", SheetBytes::Whole);
             return QList<Seen>{checkWindowLabel(sheet, "sheetPath"), checkWindowLabel(sheet, "filePath")};
         }},
        {"check window: the authority in the stamp line", false,
         [&](const QString &text) {
             const TimeStampAuthority tsa(text.toUtf8().constData(), testCa());
             make("praxis.db", abc);
             make("praxis.db____.tsr", tsa.stamp(sha256Of(abc)));
             return QList<Seen>{checkWindowLabel(make("praxis.db____.txt", SheetBytes::Whole), "stamp")};
         }},
        {"main window: the name and path fields", true,
         [&](const QString &text) {
             const QString path = make(text, abc);
             const auto form = mainWindowWith(path, false);
             return QList<Seen>{{"Ed_Dateiname", text, form->Ed_Dateiname->displayText()},
                                {"Ed_Dateipfad", path, form->Ed_Dateipfad->displayText()}};
         }},
        {"main window: the prepared sheet", true,
         [&](const QString &text) {
             const auto form = mainWindowWith(make(text, abc), true);
             return QList<Seen>{{"Mm_Ausdruck1", text, form->Mm_Ausdruck1->toPlainText()}};
         }},
        {"main window: the rename question", true,
         [&](const QString &text) {
             const auto form = mainWindowWith(make(text, abc), false);
             desktop.answers.enqueue(false);
             QTest::mouseClick(form->Bt_Rename, Qt::LeftButton);
             return boxes;
         }},
        {"time-stamp notice: the authority's name", false,
         [&](const QString &text) {
             const TimeStampAuthority tsa(text.toUtf8().constData(), testCa());
             LocalHttpResponder server([&](const QByteArray &query) { return Answer{200, tsa.reply(query)}; });
             const auto form = mainWindowWith(make("praxis.db", abc), true);
             pressStampAsking(*form, server.url());
             return boxes;
         }},
    };
    int n = 0;
    for (const auto &row : rows)
        for (const QString &text : row.inFileName ? names : certificateNames) {
            SCOPED_TRACE(std::string(row.name) + " with " + text.toStdString());
            folder = dir.filePath(QStringLiteral("escaped") + QString::number(++n));
            ASSERT_TRUE(QDir().mkpath(folder));
            boxes.clear();
            desktop.shown.clear();
            const QString escaped = Terminal::escaped(text);
            ASSERT_NE(escaped, text);
            bool carried = false;
            for (const Seen &s : row.show(text)) {
                EXPECT_FALSE(s.shown.contains(text)) << s.where.toStdString() << ": " << s.shown.toStdString();
                for (const QChar c : text) {
                    if ((c.category() == QChar::Other_Control && c != QLatin1Char('\n')) || c.category() == QChar::Other_Format) {
                        EXPECT_FALSE(s.shown.contains(c)) << s.where.toStdString() << ": U+" << std::hex << int(c.unicode());
                    }
                }
                carried = carried || s.shown.contains(escaped);
            }
            EXPECT_TRUE(carried) << "the escaped text reached none of the places looked at";
            EXPECT_TRUE(desktop.answers.isEmpty() && desktop.files.isEmpty());
        }
}

} // namespace
