// Time stamps in the windows: "Zeitstempel …" on the sheet panel asks a
// local authority on 127.0.0.1 through its dialog (answered here as a user
// would fill it in), under the modal wait; the check window shows the line
// of a stamp kept beside the file and lets only a false one change the
// verdict. User settings live in the test's own folder.
#include "attestation_window/SheetCheckWindow.h"
#include "attestation_window/TimeStampDialog.h"
#include "attestation_window/Unit1.h"
#include "desktop/Clock.h"
#include "files/SystemReasons.h"
#include "sheet/Sheet.h"
#include "support/CaptionFit.h"
#include "support/DialogWatcher.h"
#include "support/FakeDesktop.h"
#include "support/LocalTimeStampAuthority.h"
#include "support/ScreenStandIn.h"
#include "support/SheetBytes.h"
#include "support/TestFiles.h"
#include "support/Themes.h"
#include "desktop/TextColours.h"
#include "timestamp/EvidenceRecord.h"
#include "timestamp/TimeStampCheck.h"
#include "timestamp/TimeStampSettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <openssl/ts.h>

#include <functional>
#include <unistd.h>

using namespace testpki;
using Answer = LocalHttpResponder::Answer;

namespace {


const QString Saved = QStringLiteral("Zeitstempel gespeichert: ");
const QString NothingSaved = QStringLiteral("Es wurde kein Zeitstempel gespeichert.\r\n\r\n");

// A prepared sheet for "Praxis ö.db" holding "abc", settings of its own.
class StampButton : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)));
        Form1 = &form;
        caFile = dir.filePath("ca.pem");
        pki().ca.writePem(caFile);
        file = dir.filePath(QStringLiteral("Praxis ö.db"));
        stamp = file + "____.tsr";
        writeFile(file, content);
        desktop.files.enqueue(file);
        QTest::mouseClick(form.Bt_Dateiwahl, Qt::LeftButton);
        QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
        ASSERT_EQ(form.Pn_2->x(), 8);
    }
    void TearDown() override
    {
        Form1 = nullptr;
        Clock::setFixed({});
    }

    // Presses "Zeitstempel …"; each dialog that opens is answered by fill.
    void press(const std::function<void(TimeStampDialog *)> &fill)
    {
        ShownWatcher<TimeStampDialog> watcher([&](TimeStampDialog *dialog) {
            dialogs << dialog->input();
            fill(dialog);
        });
        QTest::mouseClick(form.Bt_Zeitstempel, Qt::LeftButton);
        dialogsShown += watcher.shown;
    }
    // The dialog filled with url and the CA file, then OK.
    void pressWith(const QUrl &url, const QString &ca)
    {
        press([&](TimeStampDialog *dialog) {
            dialog->authorityField()->setText(url.toString());
            dialog->caFileField()->setText(ca);
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        });
    }

    QTemporaryDir dir;
    FakeDesktop desktop;
    TForm1 form;
    const QByteArray content = "abc";
    QString caFile;
    QString file;
    QString stamp;
    QList<TimeStamp::Request::Input> dialogs; // as each dialog opened
    int dialogsShown = 0;
};

// A file with an evidence record: the dialog shows how far the proof reaches
// and offers "Zeitstempel erneuern" in place of OK; renewing adds a stamp on
// the hash of the record's last one, which the record then holds.
TEST_F(StampButton, RecordIsShownAndRenewed)
{
    const QString record = file + "____.ers";
    const QDateTime yesterday = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - Day, Qt::UTC);
    writeFile(record, TimeStamp::encodeRecord(*TimeStamp::recordFromStamp(pki().tsa.stamp(sha256Of(content), yesterday))));
    const QByteArray lastToken = TimeStamp::parseRecord(readAll(record)).record->chains[0][0].timeStamp;
    LocalHttpResponder server([](const QByteArray &query) { return Answer{200, pki().tsa.reply(query)}; });

    TimeStamp::remember(QUrl("http://zeitstempel.invalid/"), caFile); // its stamps confirmed by the test CA before
    QString status;
    QString note;
    bool okShown = true;
    press([&](TimeStampDialog *dialog) {
        const auto *label = dialog->findChild<QLabel *>("proofStatus");
        ASSERT_NE(label, nullptr) << dialog->windowTitle().toStdString();
        status = label->text();
        okShown = dialog->okButton()->isVisible();
        note = dialog->findChild<QLabel *>(QStringLiteral("note"))->text();
        dialog->authorityField()->setText(server.url().toString());
        dialog->caFileField()->setText(caFile);
        ASSERT_NE(dialog->renewButton(), nullptr);
        QTest::mouseClick(dialog->renewButton(), Qt::LeftButton);
    });
    ASSERT_EQ(dialogsShown, 1);
    EXPECT_FALSE(okShown);
    EXPECT_TRUE(note.startsWith("Nur der Hash-Wert des letzten Zeitstempels")) << note.toStdString();
    const QStringList lines = status.split('\n');
    ASSERT_EQ(lines.size(), 3) << status.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Zeitstempel: gültig, gesichert seit ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Gesichert bis: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("Erneuerung fällig ab: ")) << lines[2].toStdString();

    EXPECT_EQ(desktop.texts("error"), QStringList());
    ASSERT_EQ(desktop.texts("message").size(), 1);
    EXPECT_TRUE(desktop.texts("message")[0].startsWith("Nachweis erneuert: " + record)) << desktop.texts("message")[0].toStdString();
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_FALSE(QFile::exists(stamp));
    const auto renewed = TimeStamp::parseRecord(readAll(record));
    ASSERT_TRUE(renewed.record);
    ASSERT_EQ(renewed.record->chains[0].size(), 2);
    EXPECT_EQ(renewed.record->chains[0][0].timeStamp, lastToken);
    const std::optional<TimeStamp::Verdict> v =
        TimeStamp::verifyBeside(QFile::encodeName(file), sha256Of(content), {{caFile}, false});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->state, TimeStamp::Verdict::Valid) << v->line().toStdString();
    EXPECT_EQ(v->renewals, 1);
}

// Granted: the stamp is saved beside the file, OpenSSL's own tool accepts
// it, the user sees the moment and the authority, and the dialog is
// prefilled with these values the next time.
TEST_F(StampButton, GrantedStampIsSavedAndRemembered)
{
    LocalHttpResponder server([](const QByteArray &query) { return Answer{200, pki().tsa.reply(query)}; });
    ASSERT_TRUE(form.Bt_Zeitstempel->isEnabled());
    pressWith(server.url(), caFile);

    ASSERT_EQ(dialogsShown, 1);
    EXPECT_EQ(dialogs[0].authority, QUrl());
    EXPECT_EQ(dialogs[0].caFile, QString());
    EXPECT_EQ(desktop.texts("error"), QStringList());
    const QStringList messages = desktop.texts("message");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(Saved + stamp + QLatin1Char('\n'))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral(" UTC)"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("Zeitstempelstelle: Test-Zeitstempelstelle")));
    EXPECT_EQ(server.requestCount(), 1);

    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("ts"), QStringLiteral("-verify"), QStringLiteral("-data"), file,
                                              QStringLiteral("-in"), stamp, QStringLiteral("-CAfile"), caFile});
    ASSERT_TRUE(openssl.waitForFinished(-1));
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    EXPECT_TRUE(openssl.readAllStandardOutput().contains("Verification: OK"));

    EXPECT_EQ(TimeStamp::lastAuthority(), server.url());
    EXPECT_EQ(TimeStamp::lastCaFile(), caFile);
    EXPECT_TRUE(QFile::exists(dir.filePath("config/Belegwerk/Belegwerk.conf")));

    // The next use replaces the stamp only after the question, which names
    // the moment the stamp proves; the dialog then shows the values of the
    // last request.
    const QByteArray first = readAll(stamp);
    const std::optional<QDateTime> moment = TimeStamp::readMoment(stamp);
    ASSERT_TRUE(moment.has_value());
    desktop.shown.clear();
    desktop.answers.enqueue(false);
    press([](TimeStampDialog *dialog) { dialog->reject(); });
    EXPECT_EQ(dialogsShown, 1); // No: no dialog
    ASSERT_EQ(desktop.texts("question").size(), 1);
    EXPECT_EQ(desktop.shown[0].caption, QStringLiteral("Sicherheitsabfrage"));
    EXPECT_EQ(desktop.shown[0].text, QStringLiteral("Der vorhandene Zeitstempel belegt den %1. Möchten Sie ihn wirklich "
                                                    "durch einen neuen ersetzen?")
                                         .arg(TimeStamp::momentText(*moment)));
    EXPECT_EQ(desktop.shown.size(), 1);
    EXPECT_EQ(readAll(stamp), first);
    EXPECT_EQ(server.requestCount(), 1);

    desktop.shown.clear();
    desktop.answers.enqueue(true);
    press([](TimeStampDialog *dialog) { QTest::mouseClick(dialog->okButton(), Qt::LeftButton); });
    ASSERT_EQ(dialogsShown, 2);
    EXPECT_EQ(dialogs[1].authority, server.url());
    EXPECT_EQ(dialogs[1].caFile, caFile);
    EXPECT_TRUE(dialogs[1].replaceExisting);
    EXPECT_EQ(server.requestCount(), 2);
    ASSERT_EQ(desktop.texts("message").size(), 1);
    EXPECT_TRUE(desktop.texts("message")[0].startsWith(Saved + stamp));
    EXPECT_NE(readAll(stamp), first); // a new nonce, a new stamp
}

// An existing stamp proves an earlier moment: the question before it is
// replaced names that moment (or says that the file is no readable stamp),
// and its default answer is No.
TEST_F(StampButton, ReplaceQuestionNamesTheMomentAndDefaultsToNo)
{
    const QDateTime at(QDate(2026, 12, 1), QTime(7, 30, 0), Qt::UTC);
    const QString unreadable = QStringLiteral("Die vorhandene Datei „%1“ ist kein lesbarer Zeitstempel. Möchten Sie sie "
                                              "wirklich durch einen neuen Zeitstempel ersetzen?")
                                   .arg(stamp);
    const struct
    {
        const char *name;
        std::function<void()> place; // puts something under the stamp's name
        QString question;
    } rows[] = {
        {"a stamp", [&] { writeFile(stamp, pki().tsa.stamp(sha256Of(content), at)); },
         QStringLiteral("Der vorhandene Zeitstempel belegt den %1. Möchten Sie ihn wirklich durch einen neuen ersetzen?")
             .arg(TimeStamp::momentText(at))},
        {"a bare token of another file",
         [&] {
             const QByteArray reply = pki().tsa.stamp(sha256Of("anderer Inhalt"), at);
             const auto *p = reinterpret_cast<const unsigned char *>(reply.constData());
             TS_RESP *response = d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size()));
             unsigned char *der = nullptr;
             const int length = i2d_PKCS7(TS_RESP_get_token(response), &der);
             writeFile(stamp, QByteArray(reinterpret_cast<const char *>(der), length));
             OPENSSL_free(der);
             TS_RESP_free(response);
         },
         QStringLiteral("Der vorhandene Zeitstempel belegt den %1. Möchten Sie ihn wirklich durch einen neuen ersetzen?")
             .arg(TimeStamp::momentText(at))},
        {"a refusal kept as a stamp", [&] { writeFile(stamp, pki().tsa.refusal(queryFor(sha256Of(content)), "nein")); },
         unreadable},
        {"a text", [&] { writeFile(stamp, "Zeitstempel folgt"); }, unreadable},
        {"a dangling link",
         [&] { ASSERT_EQ(::symlink("fehlt.tsr", QFile::encodeName(stamp).constData()), 0); }, unreadable},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(stamp);
        row.place();
        desktop.shown.clear();
        desktop.answers.enqueue(false);
        press([](TimeStampDialog *dialog) { dialog->reject(); });
        ASSERT_EQ(desktop.shown.size(), 1);
        EXPECT_EQ(desktop.shown[0].kind, QStringLiteral("question"));
        EXPECT_EQ(desktop.shown[0].text, row.question);
        EXPECT_EQ(desktop.shown[0].preset, Desktop::Preset::No);
    }
    EXPECT_EQ(dialogsShown, 0);
}

// What the sheet attests is stamped: the digest computed for it, not read
// again. A file changed since that read no longer has that digest: it gets
// no stamp, whether it changed before the press or while the dialog was
// open; the authority is not asked, and the digests and the sheet go.
TEST_F(StampButton, FileChangedSinceItsReadIsNotStamped)
{
    LocalHttpResponder server([](const QByteArray &query) { return Answer{200, pki().tsa.reply(query)}; });
    const QString changed = QStringLiteral("Die Datei wurde verändert, seit ihre Prüfsummen berechnet wurden. Bitte "
                                           "wählen Sie sie erneut aus, damit der Beleg zur Datei passt.");
    writeFile(file, "changed since");
    press([](TimeStampDialog *dialog) {
        ADD_FAILURE() << "dialog for a changed file";
        dialog->reject();
    });
    EXPECT_EQ(dialogsShown, 0);
    EXPECT_EQ(desktop.texts("error"), QStringList{changed});
    EXPECT_TRUE(form.sheetText().isEmpty());
    EXPECT_TRUE(form.Ed_SHA256->text().isEmpty());

    desktop.shown.clear();
    desktop.files.enqueue(file);
    QTest::mouseClick(form.Bt_Dateiwahl, Qt::LeftButton);
    QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
    press([&](TimeStampDialog *dialog) {
        dialog->authorityField()->setText(server.url().toString());
        dialog->caFileField()->setText(caFile);
        writeFile(file, "changed again");
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(dialogsShown, 1);
    EXPECT_EQ(desktop.texts("error"), QStringList{changed});
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(QFile::exists(stamp));
    EXPECT_TRUE(form.sheetText().isEmpty());
}

// Every other outcome is a warning that names the cause; no file is written
// and nothing is remembered.
TEST_F(StampButton, FailuresWarnAndWriteNothing)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort()));
    probe.close();
    const struct
    {
        const char *name;
        LocalHttpResponder::Handler answer; // none: nobody listens
        const char *cause;
        std::chrono::milliseconds timeout = TimeStamp::Request::DefaultTimeout;
    } rows[] = {
        {"HTTP 500", [](const QByteArray &) { return Answer{500, "kaputt"}; }, "HTTP-Status 500"},
        {"refused status", [](const QByteArray &q) { return Answer{200, pki().tsa.reply(q, {{}, false, true, {}})}; },
         "hat keinen Zeitstempel erteilt"},
        {"stamp of another digest",
         [](const QByteArray &q) { return Answer{200, pki().tsa.reply(q, {sha256Of("anderer Inhalt"), false, false, {}})}; },
         "er gilt einer anderen Datei"},
        {"untrusted signer", [](const QByteArray &q) { return Answer{200, pki().foreign.reply(q)}; },
         "kein vertrauenswürdiges CA-Zertifikat"},
        {"connection refused", nullptr, "die Verbindung wurde abgelehnt"},
        {"no answer in time", [](const QByteArray &) { return Answer{200, {}, true}; },
         "hat nicht innerhalb von 250 ms geantwortet", std::chrono::milliseconds(250)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        desktop.shown.clear();
        std::unique_ptr<LocalHttpResponder> server;
        if (row.answer)
            server = std::make_unique<LocalHttpResponder>(row.answer);
        form.setStampTimeout(row.timeout);
        pressWith(server ? server->url() : closed, caFile);
        const QStringList errors = desktop.texts("error");
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(NothingSaved)) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QString::fromUtf8(row.cause))) << errors[0].toStdString();
        EXPECT_EQ(desktop.shown.size(), 1);
        if (server) {
            EXPECT_EQ(server->requestCount(), 1);
        }
        EXPECT_FALSE(QFile::exists(stamp));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  (QStringList{QStringLiteral("Praxis ö.db"), QStringLiteral("ca.pem")}));
    }
    EXPECT_EQ(TimeStamp::lastAuthority(), QUrl());
}

// "Abbrechen" in the wait while the authority is silent: the request ends,
// nothing is written.
TEST_F(StampButton, CancelWhileTheAuthorityIsSilent)
{
    LocalHttpResponder server([](const QByteArray &) { return Answer{200, {}, true}; });
    DialogWatcher watcher([&](QProgressDialog *progress) {
        EXPECT_EQ(progress->windowTitle(), QStringLiteral("Belegwerk"));
        EXPECT_EQ(progress->labelText(), QStringLiteral("Der Zeitstempel wird bei der Zeitstempelstelle angefordert …"));
        EXPECT_EQ(progress->windowModality(), Qt::ApplicationModal);
        if (server.requestCount() == 0) {
            QSignalSpy received(&server, &LocalHttpResponder::requestReceived);
            ASSERT_TRUE(received.wait(60000)) << "the request never came";
        }
        QPushButton *button = progress->findChild<QPushButton *>();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("Abbrechen"));
        button->click();
    });
    pressWith(server.url(), caFile);
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(desktop.texts("message"), QStringList{QStringLiteral("Die Zeitstempel-Anfrage wurde abgebrochen.")});
    EXPECT_EQ(desktop.shown.size(), 1);
    EXPECT_FALSE(QFile::exists(stamp));
    EXPECT_EQ(TimeStamp::lastAuthority(), QUrl());
}

// Bad input gets the reason and leaves the dialog open with what was typed;
// the CA file can be chosen through the file dialog; "Abbrechen" sends
// nothing.
TEST_F(StampButton, DialogKeepsBadInputAndCancelSendsNothing)
{
    LocalHttpResponder server([](const QByteArray &query) { return Answer{200, pki().tsa.reply(query)}; });
    const QString notPem = dir.filePath("leer.pem");
    writeFile(notPem, "kein Zertifikat");
    QStringList errorsWhileOpen;
    bool stillOpen = true;
    QString kept;
    press([&](TimeStampDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Zeitstempel anfordern"));
        const QLabel *note = dialog->findChild<QLabel *>(QStringLiteral("note"));
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text(), QStringLiteral("Nur der SHA-256-Prüfwert der Datei wird an die Zeitstempelstelle "
                                               "gesendet, niemals die Datei selbst."));
        EXPECT_EQ(dialog->okButton()->text(), QStringLiteral("OK"));
        EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Abbrechen"));
        EXPECT_EQ(dialog->browseButton()->text(), QStringLiteral("Durchsuchen …"));

        dialog->authorityField()->setText(QStringLiteral("ftp://127.0.0.1/tsa"));
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        dialog->authorityField()->setText(server.url().toString());
        dialog->caFileField()->setText(notPem);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        errorsWhileOpen = desktop.texts("error");
        stillOpen = dialog->isVisible();
        kept = dialog->caFileField()->text();

        desktop.files.enqueue(caFile);
        QTest::mouseClick(dialog->browseButton(), Qt::LeftButton);
        EXPECT_EQ(dialog->caFileField()->text(), caFile);
        EXPECT_EQ(desktop.fileDialogFilters.last(),
                  (QStringList{QStringLiteral("Zertifikate (*.pem *.crt *.cer)"), QStringLiteral("Alle Dateien (*)")}));
        EXPECT_EQ(desktop.fileDialogDirs.last(), dir.path());
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    });
    ASSERT_EQ(errorsWhileOpen.size(), 2);
    EXPECT_TRUE(errorsWhileOpen[0].contains(QStringLiteral("http:// oder https://"))) << errorsWhileOpen[0].toStdString();
    EXPECT_TRUE(errorsWhileOpen[1].contains(notPem)) << errorsWhileOpen[1].toStdString();
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(kept, notPem);
    EXPECT_EQ(desktop.shown.size(), 2); // nothing after "Abbrechen"
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(QFile::exists(stamp));
    EXPECT_EQ(TimeStamp::lastAuthority(), QUrl());
}

// Whether the stamp could be kept is settled before anything is asked: a
// folder standing at the stamp's name or a folder that cannot be written is
// reported, and no dialog opens in which the authority could be asked. A
// folder gone since the sheet was prepared (a stick pulled out) takes the
// file with it, which the file's own check reports first.
TEST_F(StampButton, StampThatCannotBeSavedIsRefusedFirst)
{
    const QString folder = dir.filePath("stick");
    const QString moved = dir.filePath("stick-fort");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString onStick = folder + QStringLiteral("/praxis.db");
    const QString unsaved = QStringLiteral("Der Zeitstempel kann nicht als „%1____.tsr“ gespeichert werden: %2");
    struct Row
    {
        const char *name;
        std::function<void()> spoil;
        std::function<void()> undo;
        QString error;
    };
    std::vector<Row> rows{
        {"folder at the stamp's name", [&] { ASSERT_TRUE(QDir().mkdir(onStick + "____.tsr")); },
         [&] { ASSERT_TRUE(QDir().rmdir(onStick + "____.tsr")); }, unsaved.arg(onStick, FileOps::reasonText(EISDIR))},
    };
    if (::geteuid() != 0) // the superuser writes into any folder
        rows.push_back({"read-only folder", [&] { ::chmod(QFile::encodeName(folder).constData(), 0555); },
                        [&] { ::chmod(QFile::encodeName(folder).constData(), 0755); },
                        unsaved.arg(onStick, FileOps::reasonText(EACCES))});
    rows.push_back({"folder gone", [&] { ASSERT_TRUE(QDir().rename(folder, moved)); },
                    [&] { ASSERT_TRUE(QDir().rename(moved, folder)); },
                    QStringLiteral("Die Datei wurde verändert, seit ihre Prüfsummen berechnet wurden.")});
    writeFile(onStick, content);
    form.Bt_Ende1Click();
    desktop.files.enqueue(onStick);
    QTest::mouseClick(form.Bt_Dateiwahl, Qt::LeftButton);
    QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
    ASSERT_TRUE(form.Bt_Zeitstempel->isEnabled());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        desktop.shown.clear();
        row.spoil();
        press([](TimeStampDialog *dialog) { dialog->reject(); });
        row.undo();
        ASSERT_EQ(desktop.texts("error").size(), 1);
        EXPECT_TRUE(desktop.texts("error")[0].startsWith(row.error)) << desktop.texts("error")[0].toStdString();
        EXPECT_EQ(desktop.shown.size(), 1);
    }
    EXPECT_EQ(dialogsShown, 0); // so nothing could be sent
}

// The button serves a prepared sheet of five digests only.
TEST_F(StampButton, EnabledOnlyWithAPreparedSheet)
{
    const struct
    {
        const char *name;
        std::function<void()> step;
        bool enabled;
    } rows[] = {
        {"prepared", [] {}, true},
        {"Zurück", [&] { QTest::mouseClick(form.Bt_Ende1, Qt::LeftButton); }, false},
        {"chosen again, not prepared",
         [&] {
             desktop.files.enqueue(file);
             QTest::mouseClick(form.Bt_Dateiwahl, Qt::LeftButton);
         },
         false},
        {"prepared again", [&] { QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton); }, true},
        {"renamed",
         [&] {
             desktop.answers.enqueue(true);
             form.Bt_RenameClick();
         },
         false},
        {"a file that cannot be read",
         [&] {
             form.Bt_Ende1Click();
             desktop.files.enqueue(dir.filePath("fehlt.db"));
             QTest::mouseClick(form.Bt_Dateiwahl, Qt::LeftButton);
             QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
         },
         false},
        {"reset", [&] { form.Initialisieren(); }, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        row.step();
        EXPECT_EQ(form.Bt_Zeitstempel->isEnabled(), row.enabled);
    }
}

// The dialog follows the desktop's font: at 13 points all its texts fit (a
// long path wraps). On the small and scaled screens of practices its frame
// lies on the free area, with the address field, which has the focus, in
// view.
TEST(StampDialog, CaptionsFitAt13PointsAndFramesFitSmallScreens)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
    const QString path = dir.filePath(QStringLiteral("Sicherungen der Praxis vom Jahresende 2026/Praxisdatenbank Dr. "
                                                     "Mustermann und Partner, Zweigstelle am Markt/Praxis ö.db"));
    const QByteArray sha256(32, '\x5a');
    {
        const ScopedFont font(QFont(QStringLiteral("DejaVu Sans"), 13));
        TimeStampDialog dialog(nullptr, path, sha256, false);
        ASSERT_EQ(QFontInfo(dialog.font()).pointSize(), 13);
        dialog.show();
        QApplication::processEvents();
        expectCaptionsFit(&dialog);
    }
    for (const ScreenRow &row : SmallScreens) {
        SCOPED_TRACE(row.name);
        const QRect available = logicalArea(row);
        const ScopedScreen screen(available);
        TimeStampDialog dialog(nullptr, path, sha256, false);
        ASSERT_TRUE(showActive(&dialog));
        QApplication::processEvents();
        EXPECT_TRUE(frameOnScreen(&dialog, available));
        EXPECT_EQ(QApplication::focusWidget(), dialog.authorityField());
        EXPECT_TRUE(seenWhole(dialog.authorityField()));
    }
}

// ---------------------------------------------------------------------------
// The stamp in the check window

// The sheet of "Praxis ö.db" holding "abc" beside its file; the test CA is
// remembered in the user's settings, as after a stamp taken with it.
class StampInCheckWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        const QString caFile = dir.filePath("ca.pem");
        pki().ca.writePem(caFile);
        TimeStamp::remember(QUrl(QStringLiteral("http://127.0.0.1/tsa")), caFile);
        file = dir.filePath(QStringLiteral("Praxis ö.db"));
        sheet = file + "____.txt";
        writeFile(file, "abc");
        writeFile(sheet, SheetBytes::Whole);
    }

    QString label(const char *name) const
    {
        const QLabel *found = window.findChild<QLabel *>(QString::fromLatin1(name));
        return found ? found->text() : QStringLiteral("(no label %1)").arg(QString::fromLatin1(name));
    }

    QTemporaryDir dir;
    FakeDesktop desktop;
    QString file;
    QString sheet;
    SheetCheckWindow window;
};

// How the window shows each state of the stamp line; which stamp counts
// and how it changes the verdict is the check module's rule.
TEST_F(StampInCheckWindow, StampLineAndVerdict)
{
    using Result = SheetCheckWindow::Result;
    const QDateTime at(QDate(2026, 12, 14), QTime(8, 0, 0), Qt::UTC);
    const QByteArray abc = sha256Of("abc");
    const struct
    {
        const char *name;
        QByteArray fileContent;
        QByteArray stampBytes; // empty: no stamp file
        const char *line;      // the start of the stamp line; empty: none shown
        Result result;
        const char *title;
        QString outcome;
    } rows[] = {
        {"no stamp", "abc", {}, "", Result::Unchanged, "unverändert", Sheet::outcomeText(true)},
        {"valid stamp", "abc", pki().tsa.stamp(abc, at),
         "Zeitstempel: gültig, ",
         Result::Unchanged, "unverändert", Sheet::outcomeText(true)},
        {"stamp of another file", "abc", pki().tsa.stamp(sha256Of("anderer Inhalt"), at), "Zeitstempel: UNGÜLTIG (",
         Result::Differs, "ABWEICHUNG", TimeStamp::UnchangedButStampInvalid},
        {"authority not trusted", "abc", pki().foreign.stamp(abc, at), "Zeitstempel: nicht prüfbar (", Result::Unchanged,
         "unverändert", Sheet::outcomeText(true)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(file, row.fileContent);
        QFile::remove(file + "____.tsr");
        if (!row.stampBytes.isEmpty())
            writeFile(file + "____.tsr", row.stampBytes);

        window.check(sheet);
        const QString line = QString::fromUtf8(row.line);
        const QLabel *stampLabel = window.findChild<QLabel *>(QStringLiteral("stamp"));
        ASSERT_NE(stampLabel, nullptr);
        EXPECT_EQ(stampLabel->isVisible(), !line.isEmpty());
        if (line.isEmpty()) {
            EXPECT_TRUE(label("stamp").isEmpty()) << label("stamp").toStdString();
        } else if (line.startsWith(QStringLiteral("Zeitstempel: gültig"))) {
            // The moment as the user's time zone shows it.
            EXPECT_EQ(label("stamp"), QStringLiteral("Zeitstempel: gültig, %1, Test-Zeitstempelstelle")
                                          .arg(TimeStamp::momentText(at)));
        } else {
            EXPECT_TRUE(label("stamp").startsWith(line)) << label("stamp").toStdString();
        }
        EXPECT_EQ(window.result(), row.result);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Beleg prüfen – ") + QString::fromUtf8(row.title));
        EXPECT_EQ(label("outcome"), row.outcome);
        EXPECT_TRUE(desktop.shown.isEmpty());

        // The line sits under the digest rows and above the outcome, and
        // overlaps nothing.
        if (stampLabel->isVisible()) {
            const QLabel *lastRow = window.findChild<QLabel *>(QStringLiteral("now_SHA256"));
            const QLabel *outcome = window.findChild<QLabel *>(QStringLiteral("outcome"));
            EXPECT_GT(stampLabel->geometry().top(), lastRow->geometry().bottom());
            EXPECT_LT(stampLabel->geometry().bottom(), outcome->geometry().top());
            for (const QWidget *other : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (other != stampLabel && other->isVisible()) {
                    EXPECT_FALSE(stampLabel->geometry().intersects(other->geometry())) << other->objectName().toStdString();
                }
            EXPECT_TRUE(window.rect().contains(stampLabel->geometry()));
        }
    }
}

// The stamp line follows the desktop's palette as the verdicts do: in a
// dark theme "gültig" stays green and "UNGÜLTIG" red, each at 4.5:1 or more
// on the window's colour.
TEST_F(StampInCheckWindow, StampLineReadableInADarkPalette)
{
    const QDateTime at(QDate(2026, 12, 14), QTime(8, 0, 0), Qt::UTC);
    const ScopedPalette dark(darkPalette());
    const struct
    {
        const char *name;
        QByteArray stampBytes;
        bool valid;
    } rows[] = {
        {"valid stamp", pki().tsa.stamp(sha256Of("abc"), at), true},
        {"stamp of another file", pki().tsa.stamp(sha256Of("anderer Inhalt"), at), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(file + "____.tsr", row.stampBytes);
        window.check(sheet);
        const QLabel *stamp = window.findChild<QLabel *>(QStringLiteral("stamp"));
        ASSERT_TRUE(stamp && stamp->isVisible());
        const QColor text = stamp->palette().color(QPalette::Active, QPalette::WindowText);
        const QColor ground = window.palette().color(QPalette::Window);
        EXPECT_GE(TextColours::contrast(text, ground), 4.5) << text.name().toStdString() << " on "
                                                            << ground.name().toStdString();
        EXPECT_EQ(text.green() > text.red(), row.valid) << text.name().toStdString();
    }
}

} // namespace
