// The main window driven as a user would: clicks on the real buttons, the
// desktop seam answering dialogs, the clock fixed.
#include "attestation_window/Unit1.h"
#include "encryption_window/FileCrypt.h"
#include "desktop/Clock.h"
#include "support/DialogWatcher.h"
#include "support/FakeDesktop.h"
#include "support/FileHolder.h"
#include "support/QtPrinters.h"
#include "support/ScreenStandIn.h"
#include "support/SheetBytes.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QMap>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {



const QDateTime FixedMoment(QDate(2026, 12, 14), QTime(9, 5, 3));
const QString NoFileChosenText = QStringLiteral("Bitte wählen Sie erst eine Datei an!");

class AttestationWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Clock::setFixed(FixedMoment);
        Form1 = &form;
    }
    void TearDown() override
    {
        Form1 = nullptr;
        Clock::setFixed({});
    }

    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    void choose(const QString &file)
    {
        desktop.files.enqueue(file);
        QTest::mouseClick(form.Bt_Dateiwahl, Qt::LeftButton);
    }

    QStringList digestFields() const
    {
        return {form.Ed_Md5->text(), form.Ed_SHA1->text(), form.Ed_SHA256->text(), form.Ed_Tiger->text(),
                form.Ed_Haval->text()};
    }

    bool mainPanelInView() const { return form.Pn_1->x() == 8 && form.Pn_2->x() == 5400; }
    bool sheetPanelInView() const { return form.Pn_1->x() == 6600 && form.Pn_2->x() == 8; }

    QTemporaryDir dir;
    FakeDesktop desktop;
    TForm1 form;
};

struct DigestRow
{
    const char *name;
    QByteArray content;
    const char *tiger;
    const char *haval;
};

// MD5, SHA-1 and SHA-256 are checked against Qt's implementation; Tiger and
// HAVAL against their known answers.
const DigestRow DigestRows[] = {
    {"empty", "", "3293AC630C13F0245F92BBB1766E16167A4E58492DDE73F3",
     "5981D3F8CCE7F5674752595F4AD24C184BA1C738C986D4D2EDDF2BD86C3F8679"},
    {"abc", "abc", "2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93",
     "4ABAEF95A29102E6CA3C47F0EBACD3FB7AFC6CA2D14305D7A08A470CCDE62185"},
};

TEST_F(AttestationWindow, ShowsTheFiveDigestsOfTheChosenFile)
{
    for (const DigestRow &row : DigestRows) {
        SCOPED_TRACE(row.name);
        const QString file = path(QString::fromLatin1(row.name) + ".db");
        writeFile(file, row.content);
        choose(file);
        const auto hex = [&](QCryptographicHash::Algorithm a) {
            return QString::fromLatin1(QCryptographicHash::hash(row.content, a).toHex());
        };
        EXPECT_EQ(digestFields(), (QStringList{hex(QCryptographicHash::Md5), hex(QCryptographicHash::Sha1).toUpper(),
                                               hex(QCryptographicHash::Sha256).toUpper(),
                                               QString::fromLatin1(row.tiger), QString::fromLatin1(row.haval)}));
        EXPECT_EQ(form.Ed_Dateiname->text(), QString::fromLatin1(row.name) + ".db");
        EXPECT_EQ(form.Ed_Dateipfad->text(), file);
        EXPECT_EQ(SelectedDir, dir.path() + '/');
    }
    EXPECT_TRUE(desktop.shown.isEmpty());
    EXPECT_EQ(desktop.fileDialogDirs.first(), QDir::homePath());
}

// The whole flow down to the print file, byte for byte: LF in the two fixed
// blocks, CR LF in the middle, a name with umlauts in a folder whose name
// holds a backslash (a character of the name, not a separator).
TEST_F(AttestationWindow, PrintFileHoldsTheSheetByteForByte)
{
    ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("a\\"))));
    const QString file = path(QStringLiteral("a\\/Praxis ö.db"));
    writeFile(file, "abc");
    choose(file);
    EXPECT_EQ(form.Ed_Dateiname->text(), QStringLiteral("Praxis ö.db"));

    QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
    EXPECT_TRUE(sheetPanelInView());

    desktop.answers.enqueue(true);
    QTest::mouseClick(form.Bt_Druckdatei, Qt::LeftButton);

    const QString printPath = file + "____.txt";
    EXPECT_EQ(readAll(printPath), SheetBytes::Whole);
    EXPECT_TRUE(form.Mm_Ausdruck1->toPlainText().contains(QStringLiteral("    Dateiname : Praxis ö.db\n")));

    ASSERT_EQ(desktop.shown.size(), 1);
    EXPECT_EQ(desktop.shown[0].caption, QStringLiteral("Sicherheitsabfrage"));
    EXPECT_EQ(desktop.shown[0].text,
              "Der aktuell aufgerufene Text wurde im folgenden Verzeichnis gesichert:\r\n\r\n" + printPath
                  + "\r\n\r\n\r\nSie können diese Datei somit auch ausdrucken.\r\n"
                    "Möchten Sie dieses Verzeichnis nun öffnen?");
    EXPECT_EQ(desktop.openedDirectories, QStringList{dir.path() + "/a\\/"});
    EXPECT_EQ(desktop.openedDocuments, QStringList{printPath});
    EXPECT_TRUE(sheetPanelInView());

    // Saving again replaces the file; No opens nothing. A new file gets
    // read and write permission for everyone the umask allows.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(printPath).constData(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    writeFile(printPath, "old");
    desktop.answers.enqueue(true);  // replace the earlier print file
    desktop.answers.enqueue(false); // do not open the directory
    QTest::mouseClick(form.Bt_Druckdatei, Qt::LeftButton);
    EXPECT_EQ(readAll(printPath), SheetBytes::Whole);
    EXPECT_EQ(desktop.openedDocuments.size(), 1);
}

// A backslash is a character of a name on Linux: the window takes the whole
// name, and the sheet (and so its printed code) names the file itself.
TEST_F(AttestationWindow, BackslashInANameIsPartOfTheName)
{
    const QString file = path(QStringLiteral("Praxis\\Sicherung.db"));
    writeFile(file, "abc");
    choose(file);
    EXPECT_EQ(form.Ed_Dateiname->text(), QStringLiteral("Praxis\\Sicherung.db"));
    EXPECT_EQ(SelectedDir, dir.path() + '/');
    QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
    EXPECT_TRUE(form.Mm_Ausdruck1->toPlainText().contains(QStringLiteral("    Dateiname : Praxis\\Sicherung.db\n")));
}

TEST_F(AttestationWindow, PrintFileThatCannotBeSavedIsReportedWithItsName)
{
    const QString file = path("x.db");
    writeFile(file, "abc");
    choose(file);
    QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
    ASSERT_TRUE(QDir().mkdir(file + "____.txt")); // a directory stands in the way

    desktop.answers.enqueue(true); // replace it
    QTest::mouseClick(form.Bt_Druckdatei, Qt::LeftButton);
    ASSERT_EQ(desktop.texts("error").size(), 1);
    EXPECT_TRUE(desktop.texts("error")[0].contains(file + "____.txt"));
    EXPECT_EQ(desktop.texts("question").size(), 1); // no offer to open the directory
    EXPECT_TRUE(QFileInfo(file + "____.txt").isDir());
}

// Paths that cannot be read as a regular file: four dialogs, empty digests,
// name and path still shown, and no hang on a FIFO or a device.
TEST_F(AttestationWindow, UnreadablePathGivesFourDialogsAndEmptyDigests)
{
    const QString fifo = path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString rows[] = {path("missing.db"), dir.path(), fifo, QStringLiteral("/dev/zero")};
    for (const QString &target : rows) {
        SCOPED_TRACE(target.toStdString());
        desktop.shown.clear();
        choose(target);
        EXPECT_EQ(desktop.texts("error"), QStringList(4, QStringLiteral("Unable to open file")));
        EXPECT_EQ(digestFields(), QStringList(5, QString()));
        EXPECT_EQ(form.Ed_Dateipfad->text(), target);
        EXPECT_FALSE(form.Ed_Dateiname->text().isEmpty());
    }

}

TEST_F(AttestationWindow, CancelledChoiceLeavesNoFileChosen)
{
    const QString file = path("a.db");
    writeFile(file, "abc");
    choose(file);
    choose(QString());
    EXPECT_EQ(desktop.texts("message"), QStringList{QStringLiteral("Dateiwahl abgebrochen!")});
    EXPECT_EQ(digestFields(), QStringList(5, QString()));
    EXPECT_TRUE(form.Ed_Dateiname->text().isEmpty());
    EXPECT_TRUE(form.Ed_Dateipfad->text().isEmpty());
    EXPECT_TRUE(SelectedPath.isEmpty() && SelectedName.isEmpty() && SelectedDir.isEmpty());
}

// Sheet and renaming refuse without a chosen file: at start, and after
// "Zurück" or the encryption button emptied the fields.
TEST_F(AttestationWindow, SheetAndRenamingNeedAChosenFile)
{
    const QString file = path("a.db");
    writeFile(file, "abc");
    const std::function<void()> resets[] = {
        [] {},
        [&] {
            choose(file);
            QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
            QTest::mouseClick(form.Bt_Ende1, Qt::LeftButton);
        },
        [&] {
            choose(file);
            QTest::mouseClick(form.Bt_vorhercry, Qt::LeftButton);
        },
    };
    for (const auto &reset : resets) {
        reset();
        desktop.shown.clear();
        QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
        QTest::mouseClick(form.Bt_Rename, Qt::LeftButton);
        EXPECT_EQ(desktop.texts("message"), QStringList(2, QStringLiteral("Bitte wählen Sie erst eine Datei an!")));
        EXPECT_TRUE(mainPanelInView());
    }
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(AttestationWindow, ResetPlacesTheWindowAndItsPanels)
{
    const QString file = path("a.db");
    writeFile(file, "abc");
    choose(file);
    QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
    form.move(300, 250);

    // The encryption window runs modally over the main window until "Ende".
    TForm_FileCrypt crypt(&form);
    Form_FileCrypt = &crypt;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        shown = crypt.isVisible() && crypt.isModal();
        crypt.Bt_File_cry_abbrechen->click();
    });
    // Pressed from the sheet panel, where no user can reach it: the reset
    // must bring the main panel back all the same.
    form.Bt_vorhercryClick();
    Form_FileCrypt = nullptr;
    EXPECT_TRUE(shown);
    EXPECT_FALSE(crypt.isVisible());
    // The headless screen has room for the window at (100, 100).
    EXPECT_EQ(form.pos(), QPoint(100, 100));
    EXPECT_EQ(form.size(), QSize(570, 700));
    EXPECT_EQ(form.minimumSize(), QSize(570, 700));
    EXPECT_EQ(form.maximumSize(), QSize(570, 700));
    EXPECT_EQ(form.Pn_1->pos(), QPoint(8, 8));
    EXPECT_EQ(form.Pn_2->pos(), QPoint(5400, 8));
    EXPECT_EQ(digestFields(), QStringList(5, QString()));
    EXPECT_EQ(SelectedPath, file); // the module variables keep the last file
}

TEST_F(AttestationWindow, RenamingAppendsTheDateStampAndNeverReplaces)
{
    const QString file = path("a.pdf");
    writeFile(file, "abc");
    choose(file);
    const QStringList digests = digestFields();

    const QString once = file + "__20261214_09_05_03";
    desktop.answers.enqueue(true);
    QTest::mouseClick(form.Bt_Rename, Qt::LeftButton);
    ASSERT_EQ(desktop.shown.size(), 2);
    EXPECT_EQ(desktop.shown[0].caption, QStringLiteral("Sicherheitsabfrage"));
    EXPECT_EQ(desktop.shown[0].text, QStringLiteral("Soll folgende Datei:\r\n\r\n  a.pdf\r\n\r\numbenannt werden in:\r\n\r\n"
                                                    "  a.pdf__20261214_09_05_03\r\n\r\n"
                                                    "Die Datei bleibt erhalten und wird dabei nicht gelöscht!"));
    EXPECT_EQ(desktop.shown[1].text, QStringLiteral("Umbenennen erfolgreich!"));
    EXPECT_EQ(readAll(once), "abc");
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(form.Ed_Dateiname->text(), QStringLiteral("a.pdf__20261214_09_05_03"));
    EXPECT_EQ(form.Ed_Dateipfad->text(), once);
    EXPECT_EQ(digestFields(), digests);

    // No: nothing changes.
    desktop.answers.enqueue(false);
    QTest::mouseClick(form.Bt_Rename, Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(once));

    // A second renaming appends a second stamp; the sheet follows the name.
    Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(17, 0, 1)));
    const QString twice = once + "__20261215_17_00_01";
    desktop.answers.enqueue(true);
    QTest::mouseClick(form.Bt_Rename, Qt::LeftButton);
    EXPECT_EQ(readAll(twice), "abc");
    QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
    EXPECT_TRUE(form.sheetText().contains("    Dateiname : a.pdf__20261214_09_05_03__20261215_17_00_01\r\n"));

    // A file of the new name already there: refused, both files untouched.
    QTest::mouseClick(form.Bt_Ende1, Qt::LeftButton);
    const QString other = path("b.pdf");
    writeFile(other, "mine");
    writeFile(other + "__20261215_17_00_01", "theirs");
    choose(other);
    desktop.shown.clear();
    desktop.answers.enqueue(true);
    QTest::mouseClick(form.Bt_Rename, Qt::LeftButton);
    EXPECT_EQ(desktop.texts("message"),
              QStringList{QStringLiteral("Umbenennen nicht erfolgreich!\r\nEine Datei mit dem neuen Namen gibt es "
                                         "bereits; sie bleibt unverändert.")});
    EXPECT_EQ(readAll(other), "mine");
    EXPECT_EQ(readAll(other + "__20261215_17_00_01"), "theirs");
    EXPECT_EQ(form.Ed_Dateiname->text(), QStringLiteral("b.pdf"));
}

const QString ChangedSinceRead = QStringLiteral("Die Datei wurde verändert, seit ihre Prüfsummen berechnet wurden. "
                                                "Bitte wählen Sie sie erneut aus, damit der Beleg zur Datei passt.");

// Sets a file's times to those it had, as a program does that hides its writing.
void setTimes(const QString &file, const struct stat &st)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

// A file changed after its read and before the sheet is prepared, saved or
// printed: the witnesses would sign digests of a state that is gone. Every
// change of content, times or the file itself is found; the user is told,
// and the digests and the sheet go as with a new choice.
TEST_F(AttestationWindow, SheetOfAFileChangedSinceItsReadIsRefused)
{
    const struct
    {
        const char *name;
        void (*change)(const QString &file);
        QString reason; // after the text, when the file is gone
    } changes[] = {
        {"appended", [](const QString &f) { QFile g(f); ASSERT_TRUE(g.open(QIODevice::Append)); g.write("x"); }, {}},
        {"rewritten, times set back", [](const QString &f) {
             struct stat st {};
             ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
             QFile g(f);
             ASSERT_TRUE(g.open(QIODevice::ReadWrite));
             g.write("X");
             g.close();
             setTimes(f, st);
         }, {}},
        {"replaced by an equal copy", [](const QString &f) {
             struct stat st {};
             ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0);
             writeFile(f + ".kopie", readAll(f));
             setTimes(f + ".kopie", st);
             ASSERT_EQ(::rename(QFile::encodeName(f + ".kopie").constData(), QFile::encodeName(f).constData()), 0);
         }, {}},
        {"removed", [](const QString &f) { ASSERT_TRUE(QFile::remove(f)); },
         QStringLiteral("\r\n\r\nDie Datei oder der Ordner ist nicht vorhanden.")},
    };
    const struct
    {
        const char *name;
        QPushButton *TForm1::*button;
    } actions[] = {
        {"Ausdruck vorbereiten", &TForm1::Bt_Ausdruck_vorbereiten},
        {"Druckdatei erstellen", &TForm1::Bt_Druckdatei},
        {"Drucken", &TForm1::Bt_Drucken},
    };
    int n = 0;
    for (const auto &action : actions)
        for (const auto &change : changes) {
            SCOPED_TRACE(testing::Message() << action.name << ", " << change.name);
            const QString file = path(QStringLiteral("praxis%1.db").arg(++n));
            writeFile(file, "abc");
            choose(file);
            if (action.button != &TForm1::Bt_Ausdruck_vorbereiten)
                QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
            change.change(file);
            desktop.shown.clear();
            QTest::mouseClick(form.*action.button, Qt::LeftButton);
            EXPECT_EQ(desktop.texts("error"), QStringList{ChangedSinceRead + change.reason});
            EXPECT_EQ(desktop.shown.size(), 1);
            EXPECT_EQ(digestFields(), QStringList(5, QString()));
            EXPECT_TRUE(form.Ed_Dateiname->text().isEmpty());
            EXPECT_TRUE(form.sheetText().isEmpty());
            EXPECT_TRUE(mainPanelInView());
            EXPECT_FALSE(QFile::exists(file + "____.txt"));
        }
}

// The question before an earlier print file is replaced may wait long: a
// file changed meanwhile is found before anything is written.
TEST_F(AttestationWindow, FileChangedWhileTheReplaceQuestionWaitsIsNotSaved)
{
    const QString file = path("praxis.db");
    writeFile(file, "abc");
    choose(file);
    QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
    writeFile(file + "____.txt", "earlier sheet");
    desktop.onShown = [&](const FakeDesktop::Shown &shown) {
        if (shown.kind == QLatin1String("question"))
            writeFile(file, "abd");
    };
    desktop.answers.enqueue(true);
    QTest::mouseClick(form.Bt_Druckdatei, Qt::LeftButton);
    desktop.onShown = {};
    EXPECT_EQ(desktop.texts("error"), QStringList{ChangedSinceRead});
    EXPECT_EQ(readAll(file + "____.txt"), "earlier sheet");
    EXPECT_TRUE(form.sheetText().isEmpty());
}

// The recommended order: choose, "Datei mit Datum versehen", "Ausdruck
// vorbereiten". The program's own renaming keeps the digests, also for a
// chosen link (the link is renamed, the file stays); a file changed before
// the renaming is still found afterwards.
TEST_F(AttestationWindow, RecommendedOrderKeepsTheDigestsThroughTheRenaming)
{
    const struct
    {
        const char *name;
        bool link;
        bool changedBefore;
    } rows[] = {
        {"file", false, false},
        {"link to the file", true, false},
        {"file changed before the renaming", false, true},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString target = path(QStringLiteral("daten%1.db").arg(++n));
        writeFile(target, "abc");
        const QString file = row.link ? path(QStringLiteral("verweis%1.db").arg(n)) : target;
        if (row.link) {
            ASSERT_TRUE(QFile::link(target, file));
        }
        choose(file);
        const QStringList digests = digestFields();
        if (row.changedBefore)
            writeFile(target, "abd");
        desktop.shown.clear();
        desktop.answers.enqueue(true);
        QTest::mouseClick(form.Bt_Rename, Qt::LeftButton);
        EXPECT_EQ(desktop.texts("message"), QStringList{QStringLiteral("Umbenennen erfolgreich!")});
        const QString renamed = file + "__20261214_09_05_03";
        ASSERT_EQ(SelectedPath, renamed);

        desktop.shown.clear();
        QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
        if (row.changedBefore) {
            EXPECT_EQ(desktop.texts("error"), QStringList{ChangedSinceRead});
            EXPECT_TRUE(form.sheetText().isEmpty());
            continue;
        }
        EXPECT_TRUE(desktop.shown.isEmpty());
        EXPECT_TRUE(sheetPanelInView());
        EXPECT_TRUE(form.sheetText().contains("    " + digests[4].toLatin1() + "\r\n"));
        desktop.answers.enqueue(false);
        QTest::mouseClick(form.Bt_Druckdatei, Qt::LeftButton);
        EXPECT_EQ(readAll(renamed + "____.txt"), form.sheetText());
        QTest::mouseClick(form.Bt_Ende1, Qt::LeftButton);
    }
}

// A renaming that fails says why on its second line.
TEST_F(AttestationWindow, FailedRenamingSaysWhy)
{
    const struct
    {
        const char *name;
        int nameBytes;
        bool newNameTaken;
        bool removedFirst;
        QString reason;
    } rows[] = {
        {"new name taken", 5, true, false,
         QStringLiteral("Eine Datei mit dem neuen Namen gibt es bereits; sie bleibt unverändert.")},
        {"file gone", 5, false, true, QStringLiteral("Die Datei oder der Ordner ist nicht vorhanden.")},
        {"new name too long", 240, false, false, QStringLiteral("Der Dateiname ist zu lang.")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = path(QString(row.nameBytes - 3, QLatin1Char('r')) + ".db");
        writeFile(file, "mine");
        const QString taken = file + "__20261214_09_05_03";
        if (row.newNameTaken)
            writeFile(taken, "theirs");
        choose(file);
        if (row.removedFirst) {
            ASSERT_TRUE(QFile::remove(file));
        }
        desktop.shown.clear();
        desktop.answers.enqueue(true);
        QTest::mouseClick(form.Bt_Rename, Qt::LeftButton);
        EXPECT_EQ(desktop.texts("message"), QStringList{QStringLiteral("Umbenennen nicht erfolgreich!\r\n") + row.reason});
        EXPECT_EQ(form.Ed_Dateiname->text(), QFileInfo(file).fileName());
        EXPECT_EQ(readAll(file), row.removedFirst ? QByteArray() : QByteArray("mine"));
        EXPECT_EQ(readAll(taken), row.newNameTaken ? QByteArray("theirs") : QByteArray());
        QFile::remove(taken);
    }
}

TEST_F(AttestationWindow, DateStampConversionTurnsColonsIntoUnderscores)
{
    EXPECT_EQ(TForm1::Datum_konvertieren2(QStringLiteral("20260102_03:04:05")), QStringLiteral("20260102_03_04_05"));
    EXPECT_EQ(TForm1::Datum_konvertieren2(QStringLiteral("a::b")), QStringLiteral("a__b"));
}

// A file that grows between two chunks gets no digests at all, rather than
// five digests of contents that never existed together.
TEST_F(AttestationWindow, FileChangedWhileReadGetsNoDigests)
{
    const QString file = path("growing.db");
    writeFile(file, QByteArray(3 << 20, 'x'));
    form.digestJob().setReadCallback([&](std::uint64_t done, std::uint64_t) {
        if (done == (1u << 20)) {
            QFile f(file);
            if (f.open(QIODevice::Append))
                f.write("more");
        }
    });
    choose(file);
    ASSERT_EQ(desktop.texts("error").size(), 1);
    EXPECT_TRUE(desktop.texts("error")[0].contains(QStringLiteral("verändert")));
    EXPECT_EQ(digestFields(), QStringList(5, QString()));
}

// A database that writes through a shared mapping changes the file without
// changing its times: the program that has it open is what can be seen.
TEST_F(AttestationWindow, FileThatAnotherProgramWritesGetsNoDigests)
{
    const QString file = path("praxis.db");
    writeFile(file, QByteArray(64 * 1024, 'x'));
    {
        FileHolder holder(file, FileHolder::How::ReadWriteWithSharedMapping);
        ASSERT_TRUE(holder.ready());
        choose(file);
        EXPECT_EQ(desktop.texts("error"),
                  QStringList{QStringLiteral("Die Datei ist gerade von „schreiber“ (Prozess %1) zum Schreiben geöffnet. "
                                             "Der Beleg einer Datei, die noch geschrieben wird, lässt sich später nicht "
                                             "bestätigen. Bitte beenden Sie das Programm oder belegen Sie eine Kopie "
                                             "der Datei.")
                                  .arg(holder.pid())});
        EXPECT_EQ(digestFields(), QStringList(5, QString()));
        EXPECT_EQ(form.Ed_Dateipfad->text(), file);
        desktop.shown.clear();
        QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
        EXPECT_TRUE(form.sheetText().isEmpty());
    }
    // The writer has ended: the same file now gets its digests.
    desktop.shown.clear();
    choose(file);
    EXPECT_TRUE(desktop.shown.isEmpty());
    EXPECT_FALSE(form.Ed_SHA256->text().isEmpty());
}

TEST_F(AttestationWindow, ReadErrorGetsNoDigests)
{
    choose(QStringLiteral("/proc/self/mem"));
    EXPECT_EQ(desktop.texts("error"), QStringList{QStringLiteral("Beim Lesen der Datei ist ein Fehler aufgetreten.\r\n"
                                                                 "Es werden keine Prüfsummen angezeigt.")});
    EXPECT_EQ(digestFields(), QStringList(5, QString()));
    EXPECT_EQ(form.Ed_Dateipfad->text(), QStringLiteral("/proc/self/mem"));
}

// A read that outlasts the quiet period shows the progress dialog; its
// cancel button stops the work and leaves no file chosen. The read is held
// inside its first chunk until the button has been pressed.
TEST_F(AttestationWindow, CancellingTheProgressDialogLeavesNoFileChosen)
{
    const QString file = path("big.db");
    writeFile(file, QByteArray(12 << 20, 'x'));
    QSemaphore pressed;
    std::uint64_t lastRead = 0;
    form.digestJob().setReadCallback([&](std::uint64_t done, std::uint64_t) {
        lastRead = done;
        if (done == (1u << 20)) {
            ASSERT_TRUE(pressed.tryAcquire(1, 60000)) << "no progress dialog";
        }
    });
    DialogWatcher watcher([&](QProgressDialog *progress) {
        EXPECT_EQ(progress->windowTitle(), QStringLiteral("Belegwerk"));
        EXPECT_EQ(progress->labelText(), QStringLiteral("Die Prüfsummen der Datei werden berechnet …"));
        EXPECT_EQ(progress->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(progress->maximum(), 100);
        QPushButton *button = progress->findChild<QPushButton *>();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("Abbrechen"));
        button->click();
        pressed.release();
    });
    choose(file);
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_EQ(lastRead, 1u << 20); // no chunk after the cancel
    EXPECT_EQ(desktop.texts("message"), QStringList{QStringLiteral("Die Berechnung der Prüfsummen wurde abgebrochen!")});
    EXPECT_EQ(digestFields(), QStringList(5, QString()));
    EXPECT_TRUE(form.Ed_Dateiname->text().isEmpty());
    EXPECT_TRUE(SelectedPath.isEmpty());
}

TEST_F(AttestationWindow, ControlsCarryTheirTexts)
{
    const QStringList intro = form.Mm_1->toPlainText().split('\n');
    ASSERT_EQ(intro.size(), 21);
    EXPECT_EQ(intro[2], QStringLiteral("Irgendwann einmal kann es wichtig werden, dass Sie belegen können, wie der "));
    EXPECT_TRUE(intro[18].startsWith(QString(80, ' ')) && intro[18].size() > 80);
    EXPECT_TRUE(intro[20].startsWith(QStringLiteral("  (Weitere Infos zum Thema:  https://"))
                && intro[20].endsWith(QStringLiteral("/wiki/Hashfunktion)")));
    EXPECT_EQ(form.Label12->text(), QStringLiteral("\\\\ --->"));
    EXPECT_EQ(form.Label13->text(), QStringLiteral("\\\\--->"));
    EXPECT_EQ(form.Mm_Ausdruck1->toPlainText(), QStringLiteral("-----"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Belegwerk"));
    EXPECT_EQ(form.Ed_SHA1->palette().color(QPalette::Base), QColor(0xFF, 0xEC, 0xEC));
    EXPECT_EQ(form.Pn_1->palette().color(QPalette::Window), QColor(0xFD, 0xFD, 0xE1));
    EXPECT_EQ(form.Pn_2->palette().color(QPalette::Window), QColor(0xD2, 0xF5, 0xD2));
    for (QLineEdit *field : {form.Ed_Md5, form.Ed_SHA1, form.Ed_SHA256, form.Ed_Tiger, form.Ed_Haval, form.Ed_Dateiname,
                             form.Ed_Dateipfad})
        EXPECT_TRUE(field->isReadOnly()) << field->objectName().toStdString();

    // Tab order inside the main panel follows the form description.
    const QList<QWidget *> order = {form.Bt_Dateiwahl, form.Bt_Ausdruck_vorbereiten, form.Mm_1,  form.Bt_Ende,
                                    form.Ed_SHA1,      form.Ed_SHA256,   form.Ed_Tiger,     form.Ed_Haval,
                                    form.Ed_Md5,       form.Ed_Dateiname, form.Bt_vorhercry, form.Bt_Rename,
                                    form.Bt_Beleg_pruefen, form.Ed_Dateipfad};
    const auto nextTabStop = [](QWidget *w) {
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        EXPECT_EQ(nextTabStop(order[i]), order[i + 1]) << order[i]->objectName().toStdString();
}

// Keys alone, as a user without a mouse presses them. After every key the
// window's focus rests on an enabled control of the panel in view (never on
// the panel away, never on the fixed sheet blocks beside the client area);
// no button of the panel away is pressed; typed text lands nowhere; and no
// print file appears.
struct KeyRow
{
    const char *name;
    bool sheetPanel;      // start with a prepared sheet in view
    const char *keys;     // Tab, Backtab, Space, Return, Enter, Tab*14, or "text:XYZ"
    int fileDialogs;      // opened by visible buttons on the way (each cancelled)
    const char *focusAtEnd;
};

const KeyRow KeyRows[] = {
    {"backtab from the main panel, then typing", false, "Backtab text:XYZ Return", 0, "Ed_Dateipfad"},
    {"tab past the path field comes round", false, "Tab*13 Tab Tab text:XYZ", 0, "Bt_Ausdruck_vorbereiten"},
    {"tab 14 times and space is the file button", false, "Tab*14 Space", 1, "Bt_Dateiwahl"},
    {"return presses the focused button only", false, "Return", 1, "Bt_Dateiwahl"},
    {"sheet: tab tab space is Zurueck, not Ende", true, "Tab Tab Space", 0, "Bt_Dateiwahl"},
    {"sheet: a held return saves nothing", true, "Return Return Enter Return", 0, "Mm_Ausdruck1"},
    {"sheet: backtab walks the sheet panel only", true, "Backtab*7 text:XYZ", 0, nullptr},
    {"sheet: tab round and round", true, "Tab*20 text:XYZ", 0, nullptr},
};

TEST_F(AttestationWindow, KeysAloneNeverReachAControlOutOfView)
{
    const QString file = path("a.db");
    writeFile(file, "abc");
    const QString druck = form.MM_Druck->toPlainText();
    const QString druck1 = form.MM_Druck1->toPlainText();
    form.show();

    // Every press of a button is recorded with whether its panel was in view.
    QStringList pressedAway;
    for (QPushButton *button : form.findChildren<QPushButton *>())
        QObject::connect(button, &QPushButton::pressed, &form, [&, button] {
            const QWidget *panel = button->parentWidget();
            if (panel->x() != 8)
                pressedAway << button->objectName();
        });

    const auto checkFocus = [&](const QString &after) {
        QFrame *inView = form.Pn_1->x() == 8 ? form.Pn_1 : form.Pn_2;
        QFrame *away = inView == form.Pn_1 ? form.Pn_2 : form.Pn_1;
        EXPECT_TRUE(inView->isEnabled()) << after.toStdString();
        EXPECT_FALSE(away->isEnabled()) << after.toStdString();
        QWidget *focus = form.window()->focusWidget();
        ASSERT_NE(focus, nullptr) << after.toStdString();
        EXPECT_TRUE(inView->isAncestorOf(focus) && focus->isEnabled())
            << "focus on " << focus->objectName().toStdString() << " after " << after.toStdString();
    };

    for (const KeyRow &row : KeyRows) {
        SCOPED_TRACE(row.name);
        desktop.shown.clear();
        pressedAway.clear();
        form.Bt_Ende1Click();
        if (row.sheetPanel) {
            choose(file);
            QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
            ASSERT_TRUE(sheetPanelInView());
            EXPECT_EQ(form.window()->focusWidget(), form.Mm_Ausdruck1);
        } else {
            form.Bt_Dateiwahl->setFocus();
        }
        const QString sheetShown = form.Mm_Ausdruck1->toPlainText();
        for (int i = 0; i < row.fileDialogs; ++i)
            desktop.files.enqueue(QString());

        checkFocus(QStringLiteral("start"));
        for (const QString &token : QString::fromLatin1(row.keys).split(' ')) {
            QWidget *target = form.window()->focusWidget();
            if (token.startsWith(QLatin1String("text:"))) {
                QTest::keyClicks(target, token.mid(5));
            } else {
                const QStringList parts = token.split('*');
                const int times = parts.size() > 1 ? parts[1].toInt() : 1;
                const QMap<QString, Qt::Key> keys = {{"Tab", Qt::Key_Tab},     {"Backtab", Qt::Key_Backtab},
                                                    {"Space", Qt::Key_Space}, {"Return", Qt::Key_Return},
                                                    {"Enter", Qt::Key_Enter}};
                ASSERT_TRUE(keys.contains(parts[0])) << token.toStdString();
                for (int i = 0; i < times; ++i) {
                    QTest::keyClick(form.window()->focusWidget(), keys[parts[0]]);
                    checkFocus(token + QStringLiteral(" #") + QString::number(i + 1));
                }
            }
            checkFocus(token);
        }

        EXPECT_TRUE(pressedAway.isEmpty()) << pressedAway.join(' ').toStdString();
        EXPECT_TRUE(desktop.files.isEmpty()); // every expected file dialog came
        EXPECT_TRUE(desktop.texts("question").isEmpty());
        EXPECT_EQ(form.MM_Druck->toPlainText(), druck);
        EXPECT_EQ(form.MM_Druck1->toPlainText(), druck1);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.db")});
        if (sheetPanelInView()) {
            EXPECT_EQ(form.Mm_Ausdruck1->toPlainText(), sheetShown);
        }
        for (QLineEdit *field : form.findChildren<QLineEdit *>())
            EXPECT_FALSE(field->text().contains(QLatin1String("XYZ"))) << field->objectName().toStdString();
        if (row.focusAtEnd) {
            EXPECT_EQ(form.window()->focusWidget()->objectName(), QString::fromLatin1(row.focusAtEnd));
        }
    }
}

// The fixed sheet blocks take no focus and no typing; Return presses
// whichever button has focus, as every button is an auto-default one.
TEST_F(AttestationWindow, FixedBlocksTakeNoFocusAndEveryButtonTakesReturn)
{
    for (QPlainTextEdit *block : {form.MM_Druck, form.MM_Druck1}) {
        EXPECT_EQ(block->focusPolicy(), Qt::NoFocus) << block->objectName().toStdString();
        EXPECT_TRUE(block->isReadOnly()) << block->objectName().toStdString();
    }
    for (QPushButton *button : form.findChildren<QPushButton *>())
        EXPECT_TRUE(button->autoDefault()) << button->objectName().toStdString();
}

// A sheet attests five digests of this choice: after a choice whose read
// failed, neither button makes or saves one, though name and path are shown.
TEST_F(AttestationWindow, NoSheetWithoutTheFiveDigestsOfThisChoice)
{
    const QString Incomplete = QStringLiteral(
        "Für diese Datei liegen keine vollständigen Prüfsummen vor. Bitte wählen Sie die Datei erneut aus.");
    const QString growing = path("growing.db");
    const QString fifo = path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        const char *name;
        QString file;
        bool changesWhileRead;
    } rows[] = {
        {"cannot be opened", path("missing.db"), false},
        {"not a regular file", fifo, false},
        {"read error", QStringLiteral("/proc/self/mem"), false},
        {"changed while read", growing, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(growing, QByteArray(3 << 20, 'x'));
        form.digestJob().setReadCallback([&](std::uint64_t done, std::uint64_t) {
            if (row.changesWhileRead && done == (1u << 20)) {
                QFile f(growing);
                if (f.open(QIODevice::Append))
                    f.write("more");
            }
        });
        choose(row.file);
        ASSERT_FALSE(form.Ed_Dateiname->text().isEmpty());
        desktop.shown.clear();
        QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
        EXPECT_TRUE(mainPanelInView());
        form.Bt_DruckdateiClick(); // out of reach for a user, refused all the same
        EXPECT_EQ(desktop.texts("message"), QStringList(2, Incomplete));
        EXPECT_EQ(desktop.shown.size(), 2);
        EXPECT_TRUE(form.sheetText().isEmpty());
        EXPECT_FALSE(QFile::exists(row.file + "____.txt"));
    }
}

// The kept sheet belongs to the choice it was made for: whatever ends that
// choice drops it, so "Druckdatei erstellen" never saves the sheet of
// another file nor an empty one.
TEST_F(AttestationWindow, KeptSheetIsDroppedWithItsChoice)
{
    const QString a = path("A.db"), b = path("B.db");
    writeFile(a, "abc");
    writeFile(b, "other");
    const QString NotPrepared = QStringLiteral("Bitte bereiten Sie zuerst den Ausdruck vor.");
    const QString Incomplete = QStringLiteral(
        "Für diese Datei liegen keine vollständigen Prüfsummen vor. Bitte wählen Sie die Datei erneut aus.");
    // The handlers are called directly where their buttons are out of reach
    // while the sheet is in view.
    const auto chooseByHandler = [&](const QString &file) {
        desktop.files.enqueue(file);
        form.Bt_DateiwahlClick();
    };
    const struct
    {
        const char *name;
        std::function<void()> endChoice;
        QString refusal;
    } rows[] = {
        {"Zurück", [&] { QTest::mouseClick(form.Bt_Ende1, Qt::LeftButton); }, NoFileChosenText},
        {"Zurück, then another file chosen",
         [&] {
             QTest::mouseClick(form.Bt_Ende1, Qt::LeftButton);
             choose(b);
         },
         NotPrepared},
        {"another file chosen", [&] { chooseByHandler(b); }, NotPrepared},
        {"choice cancelled", [&] { chooseByHandler(QString()); }, NoFileChosenText},
        {"choice failed", [&] { chooseByHandler(path("missing.db")); }, Incomplete},
        {"renamed",
         [&] {
             desktop.answers.enqueue(true);
             form.Bt_RenameClick();
         },
         NotPrepared},
        {"reset for the encryption window", [&] { form.Bt_vorhercryClick(); }, NoFileChosenText},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        form.Bt_Ende1Click();
        choose(a);
        QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
        ASSERT_TRUE(sheetPanelInView());
        ASSERT_FALSE(form.sheetText().isEmpty());
        row.endChoice();
        desktop.shown.clear();
        form.Bt_DruckdateiClick();
        EXPECT_EQ(desktop.texts("message"), QStringList{row.refusal});
        EXPECT_TRUE(form.sheetText().isEmpty());
        EXPECT_EQ(QDir(dir.path()).entryList(QStringList{QStringLiteral("*____.txt")}, QDir::Files), QStringList());
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        writeFile(a, "abc");
        writeFile(b, "other");
    }
}

// An existing print file, from this run or an earlier one, is replaced only
// after the question; No keeps it and ends there. A link at the print path is
// replaced as a name, never written through.
TEST_F(AttestationWindow, ExistingPrintFileIsReplacedOnlyWhenTheUserSaysSo)
{
    const QString file = path("a.db");
    const QString printPath = file + "____.txt";
    const QString elsewhere = path("elsewhere.txt");
    const QString Question = QStringLiteral("Die Druckdatei %1 gibt es bereits. Möchten Sie sie durch die neue "
                                            "Druckdatei ersetzen?").arg(printPath);
    enum class Before { Nothing, File, Link, DanglingLink };
    const struct
    {
        const char *name;
        Before before;
        bool replace;
    } rows[] = {
        {"nothing there", Before::Nothing, false}, {"earlier file, No", Before::File, false},
        {"earlier file, Yes", Before::File, true}, {"link, No", Before::Link, false},
        {"link, Yes", Before::Link, true},         {"dangling link, Yes", Before::DanglingLink, true},
    };
    writeFile(file, "abc");
    choose(file);
    QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(printPath);
        QFile::remove(elsewhere);
        if (row.before == Before::File)
            writeFile(printPath, "earlier");
        if (row.before == Before::Link || row.before == Before::DanglingLink) {
            ASSERT_TRUE(QFile::link(elsewhere, printPath));
        }
        if (row.before == Before::Link)
            writeFile(elsewhere, "elsewhere");
        desktop.shown.clear();
        if (row.before != Before::Nothing)
            desktop.answers.enqueue(row.replace);
        const bool saves = row.before == Before::Nothing || row.replace;
        if (saves)
            desktop.answers.enqueue(false); // do not open the directory

        QTest::mouseClick(form.Bt_Druckdatei, Qt::LeftButton);
        const QStringList questions = desktop.texts("question");
        ASSERT_EQ(questions.size(), (row.before != Before::Nothing) + saves);
        if (row.before != Before::Nothing) {
            EXPECT_EQ(questions.first(), Question);
            EXPECT_EQ(desktop.shown.first().caption, QStringLiteral("Sicherheitsabfrage"));
        }
        if (saves) {
            EXPECT_TRUE(questions.last().startsWith(QStringLiteral("Der aktuell aufgerufene Text")));
            EXPECT_FALSE(QFileInfo(printPath).isSymLink());
            EXPECT_EQ(readAll(printPath), form.sheetText());
        } else if (row.before == Before::File) {
            EXPECT_EQ(readAll(printPath), "earlier");
        } else {
            EXPECT_TRUE(QFileInfo(printPath).isSymLink());
        }
        EXPECT_EQ(readAll(elsewhere), row.before == Before::Link ? QByteArray("elsewhere") : QByteArray());
        EXPECT_TRUE(sheetPanelInView());
    }
}

// Names of 241 to 247 bytes leave no room for a temporary name 7 bytes
// longer than the print file's: with a short one, every print file whose
// own name fits is saved. A name that leaves no room for "____.txt" is told
// so at "Ausdruck vorbereiten", with the limit, before anything else
// happens; nothing is left behind.
TEST_F(AttestationWindow, PrintFileOfAnyNameThatFitsIsSaved)
{
    for (const int bytes : {241, 244, 247, 248, 255}) {
        SCOPED_TRACE(bytes);
        const QString file = path(QString(bytes - 3, QLatin1Char('n')) + ".db");
        const bool fits = bytes + 8 <= 255;
        writeFile(file, "abc");
        choose(file);
        QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
        EXPECT_EQ(desktop.texts("message"),
                  fits ? QStringList()
                       : QStringList{QStringLiteral("Der Name der Datei ist zu lang für ihre Druckdatei: Mit „____.txt“ "
                                                    "dahinter hätte er %1 Bytes, erlaubt sind in diesem Ordner "
                                                    "höchstens 255 Bytes. Bitte geben Sie der Datei einen kürzeren "
                                                    "Namen.")
                                         .arg(bytes + 8)});
        EXPECT_EQ(sheetPanelInView(), fits);
        EXPECT_EQ(form.sheetText().isEmpty(), !fits);
        desktop.shown.clear();
        if (fits)
            desktop.answers.enqueue(false);
        QTest::mouseClick(form.Bt_Druckdatei, Qt::LeftButton);
        EXPECT_TRUE(desktop.texts("error").isEmpty());
        EXPECT_EQ(readAll(file + "____.txt"), fits ? form.sheetText() : QByteArray());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), fits ? 2 : 1);
        QTest::mouseClick(form.Bt_Ende1, Qt::LeftButton);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }
}

// A name that cannot stand on a sheet as it is: refused at "Ausdruck
// vorbereiten" with a plain message, no sheet, no print file.
TEST_F(AttestationWindow, NameThatCannotStandOnASheetIsRefused)
{
    // A file whose name is not UTF-8 reaches the window with replacement
    // characters, as Qt decodes it; even if a file of the decoded name
    // exists, its sheet would not be the chosen file's.
    const QByteArray badBytes = QFile::encodeName(dir.path()) + "/bad\xff.db";
    const int fd = ::open(badBytes.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // QTemporaryDir lists names as text and could not remove this one.
    const std::unique_ptr<const char, void (*)(const char *)> removeBad(badBytes.constData(),
                                                                        [](const char *p) { ::unlink(p); });
    const QString decoded = QFile::decodeName(badBytes);
    ASSERT_TRUE(decoded.contains(QChar::ReplacementCharacter));
    writeFile(decoded, "abc");
    const struct
    {
        const char *name;
        QString file;
        QString refusal;
    } rows[] = {
        {"line feed", path(QStringLiteral("Zeile\nUmbruch.db")),
         QStringLiteral("Der Dateiname enthält einen Zeilenumbruch und kann nicht auf den Beleg geschrieben werden. "
                        "Bitte benennen Sie die Datei um.")},
        {"not UTF-8", decoded,
         QStringLiteral("Der Name oder Ordner der Datei enthält Zeichen, die keine gültige UTF-8-Kodierung haben. "
                        "Unter diesem Namen kann keine Druckdatei gespeichert werden. Bitte benennen Sie die Datei um.")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (!QFile::exists(row.file))
            writeFile(row.file, "abc");
        choose(row.file);
        ASSERT_EQ(digestFields().join(QString()).size(), 32 + 40 + 64 + 48 + 64); // all five read
        desktop.shown.clear();
        QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
        EXPECT_EQ(desktop.texts("message"), QStringList{row.refusal});
        EXPECT_TRUE(mainPanelInView());
        EXPECT_TRUE(form.sheetText().isEmpty());
        EXPECT_FALSE(QFile::exists(row.file + "____.txt"));
    }
}

// WCAG's contrast ratio of two colours: 1 (none) to 21 (black on white).
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Under a dark theme (light text on dark ground) the text on the window's
// fixed light backgrounds stays dark: every label, field and memo reads at a
// contrast of at least 4.5, whether the theme was there before the window
// or came after it.
TEST_F(AttestationWindow, TextStaysReadableInADarkTheme)
{
    const QPalette before = QApplication::palette();
    QPalette dark;
    for (const auto &[role, colour] : std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{
             {QPalette::Window, QColor(0x2d, 0x2d, 0x2d)},   {QPalette::WindowText, Qt::white},
             {QPalette::Base, QColor(0x1e, 0x1e, 0x1e)},     {QPalette::Text, Qt::white},
             {QPalette::Button, QColor(0x35, 0x35, 0x35)},   {QPalette::ButtonText, Qt::white}})
        dark.setColor(role, colour);
    QApplication::setPalette(dark);
    TForm1 createdDark;

    // The colour a widget's text stands on: its own base for fields and
    // memos, else the window colour of the nearest ancestor that fills its
    // background.
    const auto ground = [](QWidget *w) {
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w))
            return w->palette().color(QPalette::Base);
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
            if (p->autoFillBackground())
                return p->palette().color(QPalette::Window);
        return w->palette().color(QPalette::Window);
    };
    for (TForm1 *window : {&form, &createdDark}) {
        int checked = 0;
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (!qobject_cast<QLabel *>(w) && !qobject_cast<QLineEdit *>(w) && !qobject_cast<QPlainTextEdit *>(w))
                continue;
            const bool label = qobject_cast<QLabel *>(w);
            const QColor text = w->palette().color(QPalette::Active, label ? QPalette::WindowText : QPalette::Text);
            EXPECT_GE(contrast(text, ground(w)), 4.5)
                << (window == &form ? "fixture " : "dark ") << w->objectName().toStdString() << ": " << text.name().toStdString() << " on "
                << ground(w).name().toStdString();
            ++checked;
        }
        EXPECT_GE(checked, 13 + 7 + 4); // labels, fields, memos
    }
    QApplication::setPalette(before);
}

// On the small and scaled screens of practices the window's frame lies on
// the free area, and every control of the panel in view can be reached by
// keys and by mouse: Tab walks the main panel with each control scrolled
// into view ("Ende" among them, pressed by Return); the sheet panel coming
// into view shows its memo; "Zurück", reached by Tab, is clicked by mouse.
TEST_F(AttestationWindow, EveryControlReachableOnSmallScreens)
{
    const QString file = path("a.db");
    writeFile(file, "abc");
    // "Ende" would end the test program: its presses are counted instead.
    QObject::disconnect(form.Bt_Ende, &QPushButton::clicked, &form, &TForm1::Bt_EndeClick);
    int endPressed = 0;
    QObject::connect(form.Bt_Ende, &QPushButton::clicked, &form, [&] { ++endPressed; });
    // Seen whole where it fits the viewport, else at least in part.
    const auto seen = [&](QWidget *control) {
        const QScrollArea *area = WindowFit::scrollArea(&form);
        const bool fits = !area || control->height() <= area->viewport()->height();
        return fits ? seenWhole(control) : !control->visibleRegion().isEmpty();
    };

    for (const ScreenRow &row : SmallScreens) {
        SCOPED_TRACE(row.name);
        const QRect available = logicalArea(row);
        const ScopedScreen screen(available);
        form.Bt_Ende1Click(); // the reset fits and places the shown window anew
        ASSERT_TRUE(showActive(&form));
        EXPECT_TRUE(frameOnScreen(&form, available));
        EXPECT_EQ(WindowFit::scrollArea(&form) != nullptr, 700 + TypicalFrame.top() + TypicalFrame.bottom() > available.height());

        form.Bt_Dateiwahl->setFocus(Qt::OtherFocusReason);
        const QList<QWidget *> stops = tabStops(&form);
        ASSERT_EQ(stops.size(), 14);
        for (qsizetype i = 0; i < stops.size(); ++i) {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            SCOPED_TRACE(focus->objectName().toStdString());
            EXPECT_TRUE(form.Pn_1->isAncestorOf(focus));
            EXPECT_TRUE(seen(focus));
            if (qobject_cast<QPushButton *>(focus)) {
                EXPECT_TRUE(clickable(focus));
            }
            if (focus == form.Bt_Ende) {
                QTest::keyClick(focus, Qt::Key_Return);
                EXPECT_EQ(endPressed, 1);
                endPressed = 0;
            }
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        EXPECT_EQ(QApplication::focusWidget(), form.Bt_Dateiwahl); // once round

        choose(file);
        QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
        ASSERT_TRUE(sheetPanelInView());
        EXPECT_EQ(QApplication::focusWidget(), form.Mm_Ausdruck1);
        EXPECT_TRUE(seen(form.Mm_Ausdruck1));
        QTest::keyClick(form.Mm_Ausdruck1, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), form.Bt_Ende1);
        EXPECT_TRUE(seenWhole(form.Bt_Ende1));
        ASSERT_TRUE(clickable(form.Bt_Ende1));
        QTest::mouseClick(form.Bt_Ende1, Qt::LeftButton);
        EXPECT_TRUE(mainPanelInView());
        EXPECT_TRUE(seenWhole(QApplication::focusWidget()));
    }
}

// At the window's 8 points in DejaVu Sans, Debian's default font, every
// caption fits its control: labels grow rightward to their text, whose
// drawn line reaches no other control, and stay inside their panel.
TEST_F(AttestationWindow, CaptionsFitInDejaVuSans)
{
    const QFont before = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    TForm1 window;
    QApplication::setFont(before);
    ASSERT_EQ(QFontInfo(window.Label1->font()).family(), QStringLiteral("DejaVu Sans"));
    ASSERT_EQ(QFontInfo(window.Label1->font()).pointSize(), 8);

    for (QLabel *label : window.findChildren<QLabel *>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
        const QWidget *panel = label->parentWidget();
        EXPECT_LE(label->geometry().right(), panel->width() - 1);
        const QRect caption = label->fontMetrics()
                                  .boundingRect(label->contentsRect(), int(label->alignment()), label->text())
                                  .translated(label->pos());
        for (QWidget *other : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (other != label) {
                EXPECT_FALSE(caption.intersects(other->geometry())) << other->objectName().toStdString();
            }
        }
    }
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), room.width());
    }
}

} // namespace
