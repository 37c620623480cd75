// Files handed to the main window the desktop way: dropped onto it, or given
// on the command line (takeFile). A file is chosen as the file dialog would
// choose it; a sheet of ours asks whether to check it; drops are refused
// while a read runs or a modal window is open.
#include "attestation_window/SheetCheckWindow.h"
#include "attestation_window/Unit1.h"
#include "encryption_window/FileCrypt.h"
#include "desktop/Clock.h"
#include "support/CheckWindowCloser.h"
#include "support/DialogWatcher.h"
#include "support/FakeDesktop.h"
#include "support/QtPrinters.h"
#include "support/SheetBytes.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

const QString SheetQuestion = QStringLiteral(
    "Diese Datei ist ein Beleg von Belegwerk. Möchten Sie prüfen, ob die zugehörige Datei unverändert ist?");
QString folderQuestion(const QString &folder)
{
    return QStringLiteral("Für den Ordner „%1“ eine Liste der Prüfsummen aller Dateien erstellen und belegen?").arg(folder);
}

std::unique_ptr<QMimeData> urls(const QList<QUrl> &list)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(list);
    return data;
}

std::unique_ptr<QMimeData> fileData(const QString &path)
{
    return urls({QUrl::fromLocalFile(path)});
}

class FileDropsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SelectedPath.clear(); // module variables outlive a test's window
        Form1 = &form;
        form.show();
        file = dir.filePath(QStringLiteral("Praxis ö.db"));
        writeFile(file, "abc");
        sheet = file + "____.txt";
        writeFile(sheet, SheetBytes::Whole);
    }
    void TearDown() override { Form1 = nullptr; }

    // A drag enters over the introductory memo, as the drag manager delivers
    // it (the memo ignores it, the window behind it decides); true when taken.
    bool dragEnters(const QMimeData *data)
    {
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.Mm_1, &enter);
        return enter.isAccepted();
    }
    // The drop itself, on the window that took the drag; true when taken.
    // What it starts runs on the next turn of the event loop.
    bool drops(const QMimeData *data)
    {
        QDropEvent drop(QPointF(28, 28), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &drop);
        return drop.isAccepted();
    }
    bool dragAndDrop(const QString &path)
    {
        const auto data = fileData(path);
        const bool taken = dragEnters(data.get()) && drops(data.get());
        QCoreApplication::sendPostedEvents();
        return taken;
    }

    QStringList digestFields() const
    {
        return {form.Ed_Md5->text(), form.Ed_SHA1->text(), form.Ed_SHA256->text(), form.Ed_Tiger->text(),
                form.Ed_Haval->text()};
    }

    QTemporaryDir dir;
    FakeDesktop desktop;
    TForm1 form;
    QString file;
    QString sheet;
};

// The drop sets what the file dialog sets: module variables, digests, name
// and path; no file dialog opens.
TEST_F(FileDropsTest, DroppedFileIsChosenAsByTheFileDialog)
{
    ASSERT_TRUE(dragAndDrop(file));
    EXPECT_EQ(SelectedPath, file);
    EXPECT_EQ(SelectedName, QStringLiteral("Praxis ö.db"));
    EXPECT_EQ(SelectedDir, dir.path() + '/');
    EXPECT_EQ(form.Ed_Dateiname->text(), QStringLiteral("Praxis ö.db"));
    EXPECT_EQ(form.Ed_Dateipfad->text(), file);
    EXPECT_EQ(digestFields()[0], QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(digestFields()[3], QStringLiteral("2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93"));
    EXPECT_TRUE(desktop.fileDialogDirs.isEmpty());
    EXPECT_TRUE(desktop.shown.isEmpty());

    // With the sheet panel in view, the main panel comes back first, as with
    // "Zurück", and the new file is chosen.
    QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
    ASSERT_EQ(form.Pn_2->x(), 8);
    const QString other = dir.filePath(QStringLiteral("b.db"));
    writeFile(other, "");
    ASSERT_TRUE(dragAndDrop(other));
    EXPECT_EQ(form.Pn_1->pos(), QPoint(8, 8));
    EXPECT_EQ(form.Pn_2->x(), 5400);
    EXPECT_TRUE(form.Pn_1->isEnabled());
    EXPECT_FALSE(form.Pn_2->isEnabled());
    EXPECT_EQ(form.Ed_Dateipfad->text(), other);
    EXPECT_EQ(digestFields()[0], QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

// A sheet of ours asks first: Yes checks it in the check window, No chooses
// it as a plain file. A file that only carries the suffix asks nothing.
TEST_F(FileDropsTest, DroppedSheetAsksWhetherToCheckIt)
{
    CheckWindowCloser closer;
    desktop.answers.enqueue(true);
    ASSERT_TRUE(dragAndDrop(sheet));
    ASSERT_EQ(closer.seen.size(), 1);
    EXPECT_EQ(closer.seen[0].title, QStringLiteral("Beleg prüfen – unverändert"));
    EXPECT_EQ(closer.seen[0].parent, &form);
    ASSERT_EQ(desktop.shown.size(), 1);
    EXPECT_EQ(desktop.shown[0].caption, QStringLiteral("Sicherheitsabfrage"));
    EXPECT_EQ(desktop.shown[0].text, SheetQuestion);
    EXPECT_TRUE(form.Ed_Dateiname->text().isEmpty());

    desktop.shown.clear();
    desktop.answers.enqueue(false);
    ASSERT_TRUE(dragAndDrop(sheet));
    EXPECT_EQ(desktop.texts("question"), QStringList{SheetQuestion});
    EXPECT_EQ(form.Ed_Dateiname->text(), QStringLiteral("Praxis ö.db____.txt"));
    EXPECT_EQ(closer.seen.size(), 1);

    desktop.shown.clear();
    const QString notes = dir.filePath(QStringLiteral("notizen____.txt"));
    writeFile(notes, "Einkaufszettel\n");
    ASSERT_TRUE(dragAndDrop(notes));
    EXPECT_TRUE(desktop.shown.isEmpty());
    EXPECT_EQ(form.Ed_Dateipfad->text(), notes);
}

// Only one local file or folder is taken: not several, not an address, not
// plain text.
TEST_F(FileDropsTest, RefusesWhatIsNotOneLocalFile)
{
    const QString second = dir.filePath(QStringLiteral("b.db"));
    writeFile(second, "b");
    auto text = std::make_unique<QMimeData>();
    text->setText(file);
    const struct
    {
        const char *name;
        std::unique_ptr<QMimeData> data;
    } rows[] = {
        {"two files", urls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(second)})},
        {"a web address", urls({QUrl(QStringLiteral("https://example.org/a.db"))})},
        {"plain text", std::move(text)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(dragEnters(row.data.get()));
        EXPECT_FALSE(drops(row.data.get()));
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(SelectedPath.isEmpty());
    EXPECT_TRUE(form.Ed_Dateipfad->text().isEmpty());
}

// Drags are not held back by the wait for a read: the window refuses them
// itself, while input is held back (the quiet period) and while the
// progress dialog shows. The read is held in its first chunk until both
// were tried.
TEST_F(FileDropsTest, DropDuringAReadIsRefused)
{
    const QString big = dir.filePath(QStringLiteral("big.db"));
    writeFile(big, QByteArray(4 << 20, 'x'));
    QSemaphore tried;
    form.digestJob().setReadCallback([&](std::uint64_t done, std::uint64_t) {
        if (done == (1u << 20)) {
            ASSERT_TRUE(tried.tryAcquire(1, 60000)) << "no progress dialog";
        }
    });
    const auto data = fileData(file);
    bool takenQuiet = true, takenWithDialog = true;
    QTimer::singleShot(0, [&] { takenQuiet = dragEnters(data.get()) || drops(data.get()); });
    DialogWatcher watcher([&](QProgressDialog *) {
        takenWithDialog = dragEnters(data.get()) || drops(data.get());
        tried.release();
    });
    desktop.files.enqueue(big);
    QTest::mouseClick(form.Bt_Dateiwahl, Qt::LeftButton);
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(watcher.shown, 1);
    EXPECT_FALSE(takenQuiet);
    EXPECT_FALSE(takenWithDialog);
    EXPECT_EQ(form.Ed_Dateipfad->text(), big);
    EXPECT_EQ(SelectedPath, big);
    EXPECT_TRUE(desktop.shown.isEmpty());
}

TEST_F(FileDropsTest, DropWhileTheEncryptionWindowIsOpenIsRefused)
{
    TForm_FileCrypt crypt(&form);
    Form_FileCrypt = &crypt;
    bool taken = true;
    QTimer::singleShot(0, [&] {
        const auto data = fileData(file);
        taken = dragEnters(data.get()) || drops(data.get());
        crypt.reject();
    });
    QTest::mouseClick(form.Bt_vorhercry, Qt::LeftButton);
    Form_FileCrypt = nullptr;
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(taken);
    EXPECT_TRUE(form.Ed_Dateipfad->text().isEmpty());
}

// The command line's file: chosen at once, a sheet asks the same question.
TEST_F(FileDropsTest, TakeFileIsTheDropWithoutTheDrag)
{
    form.takeFile(file);
    EXPECT_EQ(form.Ed_Dateipfad->text(), file);
    desktop.answers.enqueue(false);
    form.takeFile(sheet);
    EXPECT_EQ(desktop.texts("question"), QStringList{SheetQuestion});
    EXPECT_EQ(form.Ed_Dateipfad->text(), sheet);
}

// A folder dropped or given: after Yes its manifest is made under the wait,
// saved beside it, and chosen as the file, digests and all.
class FolderDropsTest : public FileDropsTest
{
protected:
    void SetUp() override
    {
        FileDropsTest::SetUp();
        folder = dir.filePath(QStringLiteral("Sicherung"));
        manifest = folder + QStringLiteral("____manifest.sha256");
        ASSERT_TRUE(QDir().mkpath(folder + "/Briefe"));
        writeFile(folder + "/Briefe/a.txt", "Brief A");
        writeFile(folder + "/daten.db", QByteArray(3 << 20, 'd'));
    }

    QString folder;
    QString manifest;
};

TEST_F(FolderDropsTest, DroppedFolderGetsItsManifestChosenAsTheFile)
{
    // No: nothing is read or written.
    desktop.answers.enqueue(false);
    ASSERT_TRUE(dragAndDrop(folder + "/"));
    EXPECT_EQ(desktop.texts("question"), QStringList{folderQuestion(folder)});
    EXPECT_FALSE(QFileInfo::exists(manifest));
    EXPECT_TRUE(form.Ed_Dateipfad->text().isEmpty());

    // Yes, with the sheet panel in view: the main panel comes back with the
    // manifest chosen.
    form.takeFile(file);
    QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
    ASSERT_EQ(form.Pn_2->x(), 8);
    desktop.shown.clear();
    desktop.answers.enqueue(true);
    ASSERT_TRUE(dragAndDrop(folder));
    EXPECT_EQ(desktop.texts("question"), QStringList{folderQuestion(folder)});
    EXPECT_EQ(desktop.shown.size(), 1);
    const QByteArray text = readAll(manifest);
    EXPECT_TRUE(text.startsWith(QStringLiteral("# Prüfsummenliste von Belegwerk für den Ordner: Sicherung\n").toUtf8()));
    EXPECT_EQ(form.Pn_1->x(), 8);
    EXPECT_EQ(SelectedPath, manifest);
    EXPECT_EQ(form.Ed_Dateiname->text(), QStringLiteral("Sicherung____manifest.sha256"));
    EXPECT_EQ(form.Ed_Dateipfad->text(), manifest);
    EXPECT_EQ(form.Ed_SHA256->text().size(), 64);

    // An existing manifest is replaced only after the question: No keeps it.
    writeFile(folder + "/daten.db", "anders");
    desktop.shown.clear();
    desktop.answers.enqueue(true);
    desktop.answers.enqueue(false);
    form.takeFile(folder);
    ASSERT_EQ(desktop.texts("question").size(), 2);
    // Return keeps the list: No is the default.
    EXPECT_EQ(desktop.shown[1].preset, Desktop::Preset::No);
    EXPECT_EQ(desktop.texts("question")[1],
              QStringLiteral("Die Liste der Prüfsummen %1 gibt es bereits. Möchten Sie sie durch eine neue Liste "
                             "ersetzen? Ein Beleg der bisherigen Liste passt dann nicht mehr zu ihr.")
                  .arg(manifest));
    EXPECT_EQ(readAll(manifest), text);
    // Yes replaces it.
    desktop.answers.enqueue(true);
    desktop.answers.enqueue(true);
    form.takeFile(folder);
    EXPECT_NE(readAll(manifest), text);
    EXPECT_EQ(form.Ed_Dateipfad->text(), manifest);
}

// A manifest whose sheet lies beside it is never replaced: the folder given
// again asks whether to check it ("Prüfen", the default) or to save a new
// list under a date-stamped name beside it, which is then the file chosen.
TEST_F(FolderDropsTest, AManifestWithASheetIsNeverReplaced)
{
    desktop.answers.enqueue(true);
    form.takeFile(folder);
    ASSERT_EQ(form.Ed_Dateipfad->text(), manifest);
    QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
    desktop.answers.enqueue(false); // the sheet's folder is not opened
    QTest::mouseClick(form.Bt_Druckdatei, Qt::LeftButton);
    const QString manifestSheet = manifest + "____.txt";
    ASSERT_TRUE(QFileInfo::exists(manifestSheet));
    const QByteArray attested = readAll(manifest);
    writeFile(folder + "/daten.db", "anders");

    const QString choiceText = QStringLiteral(
        "Zum Ordner „%1“ gibt es bereits eine Liste der Prüfsummen, zu der ein Beleg gehört:\r\n\r\n  %2\r\n\r\n"
        "„Prüfen“ prüft den Ordner mit diesem Beleg. „Neue Liste“ speichert eine neue Liste unter einem Namen mit "
        "Datum daneben; die belegte Liste bleibt, wie sie ist.");
    const struct Row
    {
        const char *name;
        QString pressed; // empty: the box closed without a button
        int checks;      // check windows seen
        bool newList;
    } rows[] = {
        {"closed", QString(), 0, false},
        {"Prüfen", QStringLiteral("Prüfen"), 1, false},
        {"Neue Liste", QStringLiteral("Neue Liste"), 0, true},
    };
    const QString stamped = manifest + QStringLiteral("__20261214_09_05_03");
    Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CheckWindowCloser closer;
        form.takeFile(file);
        desktop.shown.clear();
        desktop.choices.enqueue(row.pressed);
        ASSERT_TRUE(dragAndDrop(folder));
        ASSERT_EQ(desktop.shown.size(), 1);
        EXPECT_EQ(desktop.shown[0].kind, QStringLiteral("choice"));
        EXPECT_EQ(desktop.shown[0].text, choiceText.arg(folder, manifestSheet));
        EXPECT_EQ(desktop.shown[0].buttons, (QStringList{QStringLiteral("Prüfen"), QStringLiteral("Neue Liste")}));
        EXPECT_EQ(desktop.shown[0].presetButton, 0);
        EXPECT_EQ(closer.seen.size(), row.checks);
        if (row.checks) {
            EXPECT_EQ(closer.seen[0].title, QStringLiteral("Beleg prüfen – ABWEICHUNG"));
        }
        EXPECT_EQ(readAll(manifest), attested);
        EXPECT_EQ(QFileInfo::exists(stamped), row.newList);
        EXPECT_EQ(form.Ed_Dateipfad->text(), row.newList ? stamped : file);
    }
    EXPECT_NE(readAll(stamped), attested);
    Clock::setFixed({});

    // A sheet of the date-stamped list protects the list beside it too.
    EXPECT_EQ(QFile::rename(manifestSheet, stamped + "____.txt"), true);
    desktop.shown.clear();
    desktop.choices.enqueue(QString());
    form.takeFile(folder);
    ASSERT_EQ(desktop.shown.size(), 1);
    EXPECT_EQ(desktop.shown[0].text, choiceText.arg(folder, stamped + "____.txt"));
    EXPECT_EQ(readAll(manifest), attested);
}

// Where the list cannot be saved is found before the folder is read: no
// file of it is read, and another place can be chosen in a save dialog.
TEST_F(FolderDropsTest, ASavePlaceThatFailsIsFoundBeforeTheRead)
{
    std::atomic<int> chunks{0};
    form.folderJob().setReadCallback([&](const QByteArray &, std::uint64_t) { ++chunks; });
    ASSERT_TRUE(QDir().mkdir(manifest)); // a folder stands at the list's name
    const QString elsewhere = dir.filePath(QStringLiteral("anderswo.sha256"));
    desktop.answers.enqueue(true);
    desktop.saveNames.enqueue(QString());
    form.takeFile(folder);
    EXPECT_EQ(chunks, 0);
    ASSERT_EQ(desktop.texts("error").size(), 1);
    EXPECT_TRUE(desktop.texts("error")[0].startsWith(
        QStringLiteral("Die Liste der Prüfsummen kann nicht als „%1“ gespeichert werden: ").arg(manifest)))
        << desktop.texts("error")[0].toStdString();
    EXPECT_TRUE(desktop.texts("error")[0].contains(QStringLiteral("Der Ordner wurde nicht gelesen.")));
    EXPECT_TRUE(form.Ed_Dateipfad->text().isEmpty());

    // Chosen elsewhere: made there and chosen as the file.
    desktop.shown.clear();
    desktop.answers.enqueue(true);
    desktop.saveNames.enqueue(elsewhere);
    form.takeFile(folder);
    EXPECT_GT(chunks, 0);
    EXPECT_EQ(desktop.saveDialogProposals.last(), QDir::home().filePath(QStringLiteral("Sicherung____manifest.sha256")));
    EXPECT_TRUE(readAll(elsewhere).startsWith(QStringLiteral("# Prüfsummenliste von Belegwerk für den Ordner: Sicherung\n").toUtf8()));
    EXPECT_EQ(form.Ed_Dateipfad->text(), elsewhere);
}

TEST_F(FolderDropsTest, AFileThatChangesWhileReadLeavesNoManifest)
{
    form.folderJob().setReadCallback([&](const QByteArray &path, std::uint64_t done) {
        if (path == "daten.db" && done == (1u << 20)) {
            QFile grow(folder + "/daten.db");
            ASSERT_TRUE(grow.open(QIODevice::Append));
            grow.write("x");
        }
    });
    desktop.answers.enqueue(true);
    form.takeFile(folder);
    ASSERT_EQ(desktop.texts("error").size(), 1);
    EXPECT_EQ(desktop.texts("error")[0],
              QStringLiteral("Die Datei „%1/daten.db“ wurde verändert, während die Liste der Prüfsummen erstellt wurde. "
                             "Es wurde keine Liste der Prüfsummen gespeichert. Bitte erstellen Sie die Liste erneut, "
                             "wenn im Ordner nicht mehr geschrieben wird.")
                  .arg(folder));
    EXPECT_FALSE(QFileInfo::exists(manifest));
    EXPECT_TRUE(form.Ed_Dateipfad->text().isEmpty());
}

// "Abbrechen" in the wait's dialog: no manifest. While the folder is read,
// drops are refused.
TEST_F(FolderDropsTest, CancelledFolderLeavesNoManifestAndRefusesDrops)
{
    form.folderJob().setQuietPeriod(0);
    QSemaphore pressed;
    std::atomic<bool> first{true};
    form.folderJob().setReadCallback([&](const QByteArray &, std::uint64_t) {
        if (first.exchange(false)) {
            ASSERT_TRUE(pressed.tryAcquire(1, 60000)) << "no progress dialog";
        }
    });
    bool takenMeanwhile = true;
    DialogWatcher watcher([&](QProgressDialog *progress) {
        EXPECT_EQ(progress->labelText(), QStringLiteral("Die Prüfsummen aller Dateien im Ordner werden berechnet …"));
        const auto data = fileData(file);
        takenMeanwhile = dragEnters(data.get()) || drops(data.get());
        progress->findChild<QPushButton *>()->click();
        pressed.release();
    });
    desktop.answers.enqueue(true);
    form.takeFile(folder);
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_FALSE(takenMeanwhile);
    EXPECT_EQ(desktop.texts("message"),
              QStringList{QStringLiteral("Der Vorgang wurde abgebrochen. Es wurde keine Datei geschrieben.")});
    EXPECT_FALSE(QFileInfo::exists(manifest));
    EXPECT_TRUE(form.Ed_Dateipfad->text().isEmpty());
}

} // namespace
