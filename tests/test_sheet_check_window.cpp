// The check window driven through the desktop seam: a sheet of ours beside
// its file, a changed byte, a missing digest line, a damaged sheet, a data
// file that was renamed and is chosen by hand, a read that is cancelled or
// sees the file change, a scan of the printed page; and the check started
// from the main window.
#include "attestation_window/SheetCheckWindow.h"
#include "attestation_window/Unit1.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "manifest/Manifest.h"
#include "desktop/Clock.h"
#include "desktop/ModalWait.h"
#include "sheet/Sheet.h"
#include "support/CaptionFit.h"
#include "support/CheckWindowCloser.h"
#include "support/CodePictures.h"
#include "support/DialogWatcher.h"
#include "support/FakeDesktop.h"
#include "support/FolderFlushFails.h"
#include "support/QtPrinters.h"
#include "support/ScreenStandIn.h"
#include "support/SheetBytes.h"
#include "support/SheetDigests.h"
#include "support/TestFiles.h"
#include "support/Themes.h"
#include "desktop/TextColours.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <sys/stat.h>

namespace {

using Result = SheetCheckWindow::Result;

const QString Match = QStringLiteral("stimmt überein");
const QString Mismatch = QStringLiteral("ABWEICHUNG");
const QString Missing = QStringLiteral("fehlt auf dem Beleg");

// A sheet made by the main window for the file "Praxis ö.db" holding "abc",
// both in a temporary folder.
class SheetCheckTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The settings (the folder of the last sheet checked) of this test alone.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("config")));
        file = dir.filePath(QStringLiteral("Praxis ö.db"));
        sheet = file + "____.txt";
        writeFile(file, "abc");
        writeFile(sheet, SheetBytes::Whole);
    }

    QString label(const QString &name) const
    {
        const QLabel *found = window.findChild<QLabel *>(name);
        return found ? found->text() : QStringLiteral("(no label %1)").arg(name);
    }
    QStringList verdicts() const
    {
        QStringList texts;
        for (const Sheet::Row &row : Sheet::Rows)
            texts << label(QStringLiteral("verdict_") + QString(row.name));
        return texts;
    }

    QTemporaryDir dir;
    FakeDesktop desktop;
    QString file;
    QString sheet;
    SheetCheckWindow window;
};

struct CheckRow
{
    const char *name;
    // Changes the files (and queues answers) before the check.
    std::function<void(SheetCheckTest &)> prepare;
    Result result;
    const char *title; // after "Beleg prüfen – "
    QStringList verdicts;
    const char *reason; // a part of it, when Failed
};

QByteArray sheetWith(const char *before, const char *after)
{
    return QByteArray(SheetBytes::Whole).replace(before, after);
}

const CheckRow CheckRows[] = {
    {"unchanged", [](SheetCheckTest &) {}, Result::Unchanged, "unverändert", QStringList(5, Match), ""},
    {"one byte changed", [](SheetCheckTest &t) { writeFile(t.file, "abd"); }, Result::Differs, "ABWEICHUNG",
     QStringList(5, Mismatch), ""},
    {"missing digest line",
     [](SheetCheckTest &t) {
         writeFile(t.sheet, sheetWith("\r\n    2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93\r\n", "\r\n    \r\n"));
     },
     Result::Differs, "ABWEICHUNG", QStringList{Match, Match, Missing, Match, Match}, ""},
    {"damaged sheet", [](SheetCheckTest &t) { writeFile(t.sheet, sheetWith("A9993E36", "a9993e36")); }, Result::Failed,
     "Fehler", QStringList(5, QString()),
     "ist kein von Belegwerk erstellter Beleg. Die Prüfsumme „SHA1“ darf nur Ziffern und die Großbuchstaben A bis F "
     "enthalten."},
    {"file missing and none chosen",
     [](SheetCheckTest &t) {
         QFile::remove(t.file);
         t.desktop.files.enqueue(QString());
     },
     Result::Failed, "Fehler", QStringList(5, QString()), "nicht gefunden, und es wurde keine andere gewählt."},
};

// How the window shows each kind of report; the rules behind the verdicts
// are the check module's and tested there.
TEST_F(SheetCheckTest, VerdictsThroughTheDesktopSeam)
{
    for (const CheckRow &row : CheckRows) {
        SCOPED_TRACE(row.name);
        writeFile(file, "abc");
        QFile::remove(sheet);
        writeFile(sheet, SheetBytes::Whole);
        desktop.shown.clear();
        row.prepare(*this);

        window.check(sheet);
        EXPECT_EQ(window.result(), row.result);
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Beleg prüfen – ") + QString::fromUtf8(row.title));
        EXPECT_TRUE(window.isVisible() && window.isModal());
        EXPECT_EQ(verdicts(), row.verdicts);
        EXPECT_TRUE(desktop.files.isEmpty());
        if (row.result == Result::Failed) {
            EXPECT_TRUE(window.reason().contains(QString::fromUtf8(row.reason))) << window.reason().toStdString();
            EXPECT_EQ(label("reason"), window.reason());
            EXPECT_EQ(label("outcome"), QStringLiteral("Die Prüfung war nicht möglich."));
            continue;
        }
        EXPECT_TRUE(desktop.shown.isEmpty());
        EXPECT_EQ(label("outcome"), Sheet::outcomeText(row.result == Result::Unchanged));
        EXPECT_EQ(label("outcome") == QStringLiteral("Die Datei ist unverändert."), row.result == Result::Unchanged);
        EXPECT_EQ(label("sheetName"), QStringLiteral("Praxis ö.db"));
        EXPECT_EQ(label("sheetStamp"), QStringLiteral("14.12.2026 09:05:03"));
        EXPECT_EQ(label("filePath"), file);
        EXPECT_EQ(label("fileSize"), QStringLiteral("%1 Bytes").arg(QFileInfo(file).size()));
        EXPECT_EQ(label("fileModified"), Sheet::stampOf(QFileInfo(file).lastModified()));
        EXPECT_EQ(label("onSheet_SHA1"), QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D"));
        EXPECT_EQ(label("now_MD5").size(), 32);
    }
    window.close();
}

// The outcome is green only when all five match; every other verdict is red.
TEST_F(SheetCheckTest, OutcomeColours)
{
    window.check(sheet);
    const QColor unchanged = window.findChild<QLabel *>("outcome")->palette().color(QPalette::WindowText);
    writeFile(file, "abd");
    window.check(sheet);
    const QColor differs = window.findChild<QLabel *>("outcome")->palette().color(QPalette::WindowText);
    EXPECT_GT(unchanged.green(), unchanged.red());
    EXPECT_GT(differs.red(), differs.green());
    EXPECT_GT(QFontInfo(window.findChild<QLabel *>("outcome")->font()).pointSizeF(),
              QFontInfo(window.findChild<QLabel *>("verdict_MD5")->font()).pointSizeF());
}

// The window follows the desktop's palette, Fusion's light one or a dark
// one: every verdict and the outcome read at 4.5:1 or more on the window's
// own colour and keep their meaning (green a match, red a difference), also
// when the theme changes while the window is open.
TEST_F(SheetCheckTest, VerdictsReadableInLightAndDarkPalettes)
{
    const struct
    {
        const char *name;
        QPalette palette;
    } themes[] = {{"Fusion light", fusionLightPalette()}, {"dark", darkPalette()}};
    const auto checkColours = [](SheetCheckWindow &shown, const char *theme) {
        SCOPED_TRACE(theme);
        const QColor ground = shown.palette().color(QPalette::Window);
        int coloured = 0;
        for (const QLabel *label : shown.findChildren<QLabel *>()) {
            const QString name = label->objectName();
            if (!(name.startsWith(QLatin1String("verdict_")) || name == QLatin1String("outcome")) || label->text().isEmpty())
                continue;
            SCOPED_TRACE(name.toStdString() + " " + label->text().toStdString());
            const QColor text = label->palette().color(QPalette::Active, QPalette::WindowText);
            EXPECT_GE(TextColours::contrast(text, ground), 4.5) << text.name().toStdString() << " on "
                                                                << ground.name().toStdString();
            if (label->text() == Match || label->text() == Sheet::outcomeText(true)) {
                EXPECT_GT(text.green(), text.red());
            } else if (label->text() == Mismatch || label->text() == Sheet::outcomeText(false)) {
                EXPECT_GT(text.red(), text.green());
            }
            ++coloured;
        }
        EXPECT_EQ(coloured, 6);
    };
    for (const CheckRow &row : {CheckRows[0], CheckRows[1], CheckRows[2]}) {
        SCOPED_TRACE(row.name);
        for (const auto &theme : themes) {
            writeFile(file, "abc");
            writeFile(sheet, SheetBytes::Whole);
            row.prepare(*this);
            const ScopedPalette palette(theme.palette);
            SheetCheckWindow shown;
            shown.check(sheet);
            checkColours(shown, theme.name);
            // The other theme, while the window is open.
            const ScopedPalette switched(&theme == &themes[0] ? themes[1].palette : themes[0].palette);
            checkColours(shown, "switched");
            shown.close();
        }
    }
}

// The window follows the desktop's font. At 13 points every caption still
// fits (a long path wraps), every button shows its text, and nothing is cut
// off at the window's edge.
TEST_F(SheetCheckTest, CaptionsFitAt13Points)
{
    const ScopedFont font(QFont(QStringLiteral("DejaVu Sans"), 13));
    const QString folder = dir.filePath(QStringLiteral("Sicherungen der Praxis vom Jahresende 2026/Praxisdatenbank "
                                                       "Dr. Mustermann und Partner, Zweigstelle am Markt"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString deepFile = folder + QStringLiteral("/Praxis ö.db");
    writeFile(deepFile, "abc");
    writeFile(deepFile + "____.txt", SheetBytes::Whole);
    for (const auto &[name, prepare] : std::initializer_list<std::pair<const char *, std::function<void()>>>{
             {"unchanged", [] {}},
             {"damaged sheet", [&] { writeFile(deepFile + "____.txt", "Einkaufszettel\n"); }}}) {
        SCOPED_TRACE(name);
        prepare();
        SheetCheckWindow shown;
        ASSERT_EQ(QFontInfo(shown.font()).pointSize(), 13);
        shown.check(deepFile + "____.txt");
        QApplication::processEvents();
        expectCaptionsFit(&shown);
        shown.close();
    }
}

// On the small and scaled screens of practices the window's frame lies on
// the free area, and "Schließen", which has the focus, is in view.
TEST_F(SheetCheckTest, FitsSmallScreens)
{
    for (const ScreenRow &row : SmallScreens) {
        SCOPED_TRACE(row.name);
        const QRect available = logicalArea(row);
        const ScopedScreen screen(available);
        SheetCheckWindow shown;
        shown.check(sheet);
        QApplication::processEvents();
        EXPECT_TRUE(frameOnScreen(&shown, available));
        auto *close = shown.findChild<QPushButton *>(QStringLiteral("closeButton"));
        ASSERT_EQ(shown.focusWidget(), close);
        EXPECT_TRUE(seenWhole(close));
        EXPECT_TRUE(clickable(close));
        shown.close();
    }
}

// The file beside the sheet is gone (renamed with a date stamp): the window
// says so, names the file the sheet was made for, and checks the file the
// user picks.
TEST_F(SheetCheckTest, RenamedFileIsChosenByHand)
{
    const QString renamed = file + "__20261214_09_05_03";
    ASSERT_TRUE(QFile::rename(file, renamed));
    desktop.files.enqueue(renamed);
    window.check(sheet);

    EXPECT_EQ(window.result(), Result::Unchanged);
    EXPECT_EQ(window.attestedFile(), renamed);
    EXPECT_EQ(label("filePath"), renamed);
    ASSERT_EQ(desktop.texts("message").size(), 1);
    EXPECT_EQ(desktop.texts("message")[0], "Die zum Beleg gehörende Datei wurde nicht gefunden:\r\n\r\n" + file
                                               + "\r\n\r\nAuf dem Beleg steht der Dateiname:\r\n\r\n  Praxis ö.db\r\n\r\n"
                                                 "Bitte wählen Sie die Datei aus, zum Beispiel eine verschobene oder "
                                                 "umbenannte Kopie.");
    EXPECT_EQ(desktop.fileDialogDirs, QStringList{dir.path()});

    // A sheet whose own name lost the suffix: the file cannot be told from
    // its name, so it is chosen by hand as well.
    const QString copy = dir.filePath(QStringLiteral("Beleg Kopie.txt"));
    ASSERT_TRUE(QFile::copy(sheet, copy));
    desktop.shown.clear();
    desktop.files.enqueue(renamed);
    window.check(copy);
    EXPECT_EQ(window.result(), Result::Unchanged);
    ASSERT_EQ(desktop.texts("message").size(), 1);
    EXPECT_TRUE(desktop.texts("message")[0].startsWith(QStringLiteral("Der Name des Belegs endet nicht auf „____.txt“")));
}

// "Abbrechen" in the progress dialog: no verdict, and no chunk is read after
// the press. The read waits inside its first chunk until the button was hit.
TEST_F(SheetCheckTest, CancelledReadGivesNoVerdict)
{
    writeFile(file, QByteArray(12 << 20, 'x'));
    QSemaphore pressed;
    std::uint64_t lastRead = 0;
    window.digestJob().setReadCallback([&](std::uint64_t done, std::uint64_t) {
        lastRead = done;
        if (done == (1u << 20)) {
            ASSERT_TRUE(pressed.tryAcquire(1, 60000)) << "no progress dialog";
        }
    });
    DialogWatcher watcher([&](QProgressDialog *progress) {
        EXPECT_EQ(progress->labelText(), QStringLiteral("Die Prüfsummen der Datei werden berechnet …"));
        EXPECT_EQ(progress->parentWidget(), &window);
        QPushButton *button = progress->findChild<QPushButton *>();
        ASSERT_NE(button, nullptr);
        button->click();
        pressed.release();
    });
    window.check(sheet);
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_EQ(lastRead, 1u << 20);
    EXPECT_EQ(window.result(), Result::Failed);
    EXPECT_EQ(window.reason(), QStringLiteral("Die Berechnung der Prüfsummen wurde abgebrochen!"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Beleg prüfen – Fehler"));
    EXPECT_EQ(verdicts(), QStringList(5, QString()));
}

TEST_F(SheetCheckTest, FileChangedDuringTheReadGivesNoVerdict)
{
    writeFile(file, QByteArray(3 << 20, 'x'));
    window.digestJob().setReadCallback([&](std::uint64_t done, std::uint64_t) {
        if (done == (1u << 20)) {
            QFile f(file);
            if (f.open(QIODevice::Append))
                f.write("more");
        }
    });
    window.check(sheet);
    EXPECT_EQ(window.result(), Result::Failed);
    EXPECT_EQ(window.reason(), QStringLiteral("Die Datei „%1“ wurde während des Lesens verändert.").arg(file));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Beleg prüfen – Fehler"));
}

// The sheet dialog shows sheets and scans together first, and opens in the
// folder of the last sheet chosen (kept in the settings; a cancelled dialog
// keeps it).
TEST_F(SheetCheckTest, SheetDialogListsSheetsAndScansAndRemembersTheFolder)
{
    const QString scans = QStringLiteral("*.png *.jpg *.jpeg *.tif *.tiff *.pdf *.PNG *.JPG *.JPEG *.TIF *.TIFF *.PDF");
    desktop.files.enqueue(sheet);
    desktop.files.enqueue(QString());
    desktop.files.enqueue(sheet);
    EXPECT_EQ(SheetCheckWindow::chooseSheet(nullptr), sheet);
    EXPECT_EQ(SheetCheckWindow::chooseSheet(nullptr), QString());
    EXPECT_EQ(SheetCheckWindow::chooseSheet(nullptr), sheet);
    ASSERT_EQ(desktop.fileDialogFilters.size(), 3);
    EXPECT_EQ(desktop.fileDialogFilters[0],
              (QStringList{QStringLiteral("Belege und Scans (*____.txt %1)").arg(scans),
                           QStringLiteral("Belege von Belegwerk (*____.txt)"),
                           QStringLiteral("Scans und Fotos eines Ausdrucks (%1)").arg(scans),
                           QStringLiteral("Alle Dateien (*)")}));
    EXPECT_EQ(desktop.fileDialogDirs, (QStringList{QDir::homePath(), QFileInfo(sheet).absolutePath(),
                                                   QFileInfo(sheet).absolutePath()}));
}

// A scan instead of a saved sheet: the same rows and verdicts, and a line
// that the values came from the code on the paper; no such line for a saved
// sheet, nor where no values could be read from the scan. A scan away from
// its file asks for it as for a moved file. These pictures hold a code and
// no printed text, so the user is asked first to compare the ends of the
// values with the paper; "Nein" refuses the scan before the file is read.
TEST_F(SheetCheckTest, ScanShowsThatTheValuesCameFromTheCode)
{
    const QByteArray code = Sheet::codeText(*Sheet::parse(SheetBytes::Whole));
    const QString scan = dir.filePath(QStringLiteral("Scan vom Beleg.png"));
    writeCodePicture(scan, {code});
    const auto fromCodeShown = [&] {
        const QLabel *line = window.findChild<QLabel *>(QStringLiteral("fromCode"));
        return line && line->isVisibleTo(&window)
            && line->text() == QStringLiteral("Werte aus dem Code des Ausdrucks\nGedruckter Text nicht lesbar; Anfang "
                                              "und Ende der Prüfsummen mit dem Ausdruck verglichen");
    };

    desktop.answers.enqueue(true);
    window.check(scan);
    ASSERT_EQ(desktop.texts("compare").size(), 1);
    EXPECT_EQ(desktop.shown[0].caption, QStringLiteral("Gedruckten Text vergleichen"));
    EXPECT_EQ(desktop.shown[0].preset, Desktop::Preset::No);
    EXPECT_TRUE(desktop.texts("compare")[0].contains(QStringLiteral("MD5   : 90015098 … 28e17f72\n"
                                                                     "SHA1  : A9993E36 … 9CD0D89D\n"
                                                                     "Tiger : 2AAB1484 … 957B5F93\n"
                                                                     "Haval : 4ABAEF95 … CDE62185\n"
                                                                     "SHA256: BA7816BF … F20015AD\n"
                                                                     "Stimmen alle fünf Zeilen mit dem unterschriebenen "
                                                                     "Ausdruck überein?")))
        << desktop.texts("compare")[0].toStdString();
    EXPECT_EQ(window.result(), Result::Unchanged);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Beleg prüfen – unverändert"));
    EXPECT_TRUE(fromCodeShown());
    EXPECT_EQ(label("sheetPath"), scan);
    EXPECT_EQ(label("sheetName"), QStringLiteral("Praxis ö.db"));
    EXPECT_EQ(label("sheetStamp"), QStringLiteral("14.12.2026 09:05:03"));
    EXPECT_EQ(label("filePath"), file);
    EXPECT_EQ(verdicts(), QStringList(5, Match));

    writeFile(file, "abd");
    desktop.answers.enqueue(true);
    window.check(scan);
    EXPECT_EQ(window.result(), Result::Differs);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Beleg prüfen – ABWEICHUNG"));
    EXPECT_EQ(verdicts(), QStringList(5, Mismatch));
    EXPECT_TRUE(fromCodeShown());

    // The user finds the paper different: refused, the file is not read.
    writeFile(file, "abc");
    desktop.answers.enqueue(false);
    window.check(scan);
    EXPECT_EQ(window.result(), Result::Differs);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Beleg prüfen – ABWEICHUNG"));
    EXPECT_EQ(label("outcome"), QStringLiteral("Der QR-Code stimmt nicht mit dem gedruckten Text überein. Der Ausdruck "
                                               "wurde verändert oder der Code überklebt; maßgeblich ist der "
                                               "unterschriebene Text."));
    EXPECT_EQ(label("filePath"), label("fileSize")); // both blank
    EXPECT_EQ(desktop.texts("compare").size(), 3);

    window.check(sheet);
    EXPECT_FALSE(fromCodeShown());
    EXPECT_EQ(desktop.texts("compare").size(), 3);

    desktop.shown.clear();
    writeCodePicture(scan, {"https://example.org/"});
    window.check(scan);
    EXPECT_EQ(window.result(), Result::Failed);
    EXPECT_EQ(window.reason(),
              QStringLiteral("Der QR-Code auf „%1“ ist nicht der Code eines Belegs von Belegwerk.").arg(scan));
    EXPECT_FALSE(fromCodeShown());
    EXPECT_TRUE(desktop.shown.isEmpty());

    const QString away = dir.filePath(QStringLiteral("weg"));
    ASSERT_TRUE(QDir().mkdir(away));
    writeCodePicture(away + QStringLiteral("/scan.jpg"), {code});
    desktop.answers.enqueue(true);
    desktop.files.enqueue(file);
    window.check(away + QStringLiteral("/scan.jpg"));
    EXPECT_EQ(window.result(), Result::Unchanged);
    EXPECT_TRUE(fromCodeShown());
    ASSERT_EQ(desktop.texts("message").size(), 1);
    EXPECT_TRUE(desktop.texts("message")[0].startsWith("Die zum Beleg gehörende Datei wurde nicht gefunden:\r\n\r\n"
                                                       + away + QStringLiteral("/Praxis ö.db\r\n")));
    EXPECT_EQ(desktop.fileDialogDirs, QStringList{away});
}

// A scan that keeps the QR reader busy: "Abbrechen" on the wait ends the
// read at once, and so does the program's end (a signal cancels every wait
// as its "Abbrechen" would). Left alone, the read would end only at the
// reader's bound, with another reason.
TEST_F(SheetCheckTest, BusyScanReadEndsAtOnce)
{
    const QString scan = dir.filePath(QStringLiteral("Eckmarken.png"));
    writeCornerMarkPage(scan);
    const std::function<void(QProgressDialog *)> ways[] = {
        [](QProgressDialog *progress) {
            QPushButton *button = progress->findChild<QPushButton *>();
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), QStringLiteral("Abbrechen"));
            button->click();
        },
        [](QProgressDialog *) { ModalWait::cancelAll(); },
    };
    for (const auto &way : ways) {
        DialogWatcher watcher([&](QProgressDialog *progress) {
            EXPECT_EQ(progress->labelText(), QStringLiteral("Der Scan wird gelesen …"));
            way(progress);
        });
        window.check(scan);
        EXPECT_EQ(watcher.shown, 1);
        EXPECT_EQ(window.result(), Result::Failed);
        EXPECT_EQ(window.reason(), QStringLiteral("Das Lesen von „%1“ wurde abgebrochen.").arg(scan));
    }
}

// "Beleg prüfen …" on the main panel: the sheet dialog, then the check in a
// window modal over the main window. A cancelled sheet dialog checks nothing.
TEST_F(SheetCheckTest, MainWindowButtonChecksInAModalWindow)
{
    TForm1 form;
    Form1 = &form;
    form.show();
    CheckWindowCloser closer;

    desktop.files.enqueue(sheet);
    QTest::mouseClick(form.Bt_Beleg_pruefen, Qt::LeftButton);
    ASSERT_EQ(closer.seen.size(), 1);
    EXPECT_EQ(closer.seen[0].title, QStringLiteral("Beleg prüfen – unverändert"));
    EXPECT_TRUE(closer.seen[0].modal);
    EXPECT_EQ(closer.seen[0].parent, &form);
    EXPECT_EQ(desktop.fileDialogFilters.size(), 1);

    desktop.files.enqueue(QString());
    QTest::mouseClick(form.Bt_Beleg_pruefen, Qt::LeftButton);
    EXPECT_EQ(closer.seen.size(), 1);
    EXPECT_TRUE(desktop.shown.isEmpty());
    Form1 = nullptr;
}

// The sheet of a folder's manifest: under the digest rows the folder with
// its counts and one line per file that differs; the folder is read under
// the same wait as a file, and its "Abbrechen" leaves no verdict.
class ManifestSheetCheckTest : public SheetCheckTest
{
public:
    void SetUp() override
    {
        SheetCheckTest::SetUp();
        folder = dir.filePath(QStringLiteral("Sicherung"));
        ASSERT_TRUE(QDir().mkpath(folder + "/Briefe"));
        writeFile(folder + "/Briefe/a.txt", "Brief A");
        writeFile(folder + "/daten.db", QByteArray(3 << 20, 'd'));
        const Manifest::Built built = Manifest::build(QFile::encodeName(folder));
        ASSERT_TRUE(built.ok());
        manifest = QFile::decodeName(built.path);
        writeFile(manifest, built.text);
        const DigestOutcome read = sheetDigestsOf(manifest);
        ASSERT_EQ(read.status, DigestStatus::Ok);
        manifestSheet = manifest + "____.txt";
        writeFile(manifestSheet, Sheet::compose(QFileInfo(manifest).fileName(), Clock::now(),
                                                Sheet::textsOf(read.digests), QStringLiteral("Kopf"),
                                                QStringLiteral("Fuß")));
    }

    QStringList findings() const
    {
        const QListWidget *list = window.findChild<QListWidget *>(QStringLiteral("folderFindings"));
        QStringList lines;
        for (int i = 0; list && i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }
    bool shows(const char *name) const
    {
        const QWidget *widget = window.findChild<QWidget *>(QLatin1String(name));
        return widget && widget->isVisibleTo(&window);
    }

    QString folder;
    QString manifest;
    QString manifestSheet;
};

TEST_F(ManifestSheetCheckTest, FolderFindingsUnderTheDigestRows)
{
    window.check(manifestSheet);
    EXPECT_EQ(window.result(), Result::Unchanged);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Beleg prüfen – unverändert"));
    EXPECT_EQ(verdicts(), QStringList(5, Match));
    EXPECT_EQ(label("outcome"), QStringLiteral("Der Ordner ist unverändert."));
    EXPECT_EQ(label("folder"), QStringLiteral("Ordner: %1\n2 Dateien in der Liste; verändert: 0, fehlen: 0, neu: 0, "
                                              "nicht lesbar: 0")
                                   .arg(folder));
    EXPECT_TRUE(shows("folder"));
    EXPECT_FALSE(shows("folderFindings"));

    writeFile(folder + "/Briefe/a.txt", "Brief B");
    writeFile(folder + QStringLiteral("/neu\nzeile"), "neu");
    window.check(manifestSheet);
    EXPECT_EQ(window.result(), Result::Differs);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Beleg prüfen – ABWEICHUNG"));
    EXPECT_EQ(verdicts(), QStringList(5, Match)); // the manifest itself is unchanged
    EXPECT_EQ(label("outcome"), QStringLiteral("Der Ordner stimmt NICHT mit dem Beleg überein!"));
    EXPECT_TRUE(label("folder").endsWith(QStringLiteral("verändert: 1, fehlen: 0, neu: 1, nicht lesbar: 0")));
    EXPECT_EQ(findings(), (QStringList{QStringLiteral("./Briefe/a.txt: verändert"), QStringLiteral("\\./neu\\nzeile: neu")}));
    EXPECT_TRUE(shows("folderFindings"));

    // A manifest changed since its sheet: its list is not used.
    writeFile(manifest, readAll(manifest) + "# angefügt\n");
    window.check(manifestSheet);
    EXPECT_EQ(window.result(), Result::Differs);
    EXPECT_EQ(verdicts(), QStringList(5, Mismatch));
    EXPECT_EQ(label("outcome"), QStringLiteral("Die Datei stimmt NICHT mit dem Beleg überein!"));
    EXPECT_EQ(label("folder"), Manifest::notTrustedText());
    EXPECT_TRUE(findings().isEmpty());
    EXPECT_FALSE(shows("folderFindings"));
    window.close();
}

// A renamed folder is chosen in a folder dialog that starts beside the
// manifest, and the window names the folder read; without a choice the
// manifest's own rows still stand. A link in the folder's place is listed,
// not followed.
TEST_F(ManifestSheetCheckTest, RenamedFolderChosenInAFolderDialog)
{
    const QString moved = dir.filePath(QStringLiteral("Sicherung_alt"));
    ASSERT_TRUE(QDir().rename(folder, moved));
    desktop.folders.enqueue(moved);
    window.check(manifestSheet);
    EXPECT_EQ(window.result(), Result::Unchanged);
    EXPECT_EQ(desktop.folderDialogDirs, QStringList{dir.path()});
    ASSERT_EQ(desktop.texts("message").size(), 1);
    EXPECT_TRUE(desktop.texts("message")[0].contains(folder));
    EXPECT_TRUE(label("folder").startsWith(QStringLiteral("Ordner: %1\n").arg(moved))) << label("folder").toStdString();

    desktop.folders.enqueue(QString());
    window.check(manifestSheet);
    EXPECT_EQ(window.result(), Result::Failed);
    EXPECT_EQ(verdicts(), QStringList(5, Match));

    ASSERT_TRUE(QFile::link(moved, folder));
    desktop.folders.enqueue(QString());
    window.check(manifestSheet);
    EXPECT_EQ(window.result(), Result::Differs);
    EXPECT_EQ(findings(), QStringList{QStringLiteral(".: ist eine Verknüpfung (-> %1)").arg(moved)});
    window.close();
}

// 500 findings: the list stays twelve lines tall and scrolls; its lines are
// selected and copied with Ctrl+A and Ctrl+C, and "Liste speichern …" writes
// them as UTF-8 text, never over a file.
TEST_F(ManifestSheetCheckTest, FindingsCopiedAndSaved)
{
    for (int i = 0; i < 500; ++i)
        writeFile(folder + QStringLiteral("/neu_%1_ä.txt").arg(i, 3, 10, QLatin1Char('0')), "neu");
    window.check(manifestSheet);
    ASSERT_EQ(findings().size(), 500);
    QListWidget *list = window.findChild<QListWidget *>(QStringLiteral("folderFindings"));
    ASSERT_NE(list, nullptr);
    EXPECT_LE(list->height(), 13 * list->sizeHintForRow(0) + 2 * list->frameWidth() + 2);
    const QString all = findings().join(QLatin1Char('\n')) + QLatin1Char('\n');

    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), all);
    list->clearSelection();
    list->item(1)->setSelected(true);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), findings()[1] + QLatin1Char('\n'));

    QPushButton *save = window.findChild<QPushButton *>(QStringLiteral("saveFindings"));
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isVisibleTo(&window));
    const QString saved = dir.filePath(QStringLiteral("Unterschiede.txt"));
    desktop.saveNames.enqueue(saved);
    desktop.saveNames.enqueue(saved);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(desktop.saveDialogProposals.first(), saved); // beside the manifest
    EXPECT_EQ(readAll(saved), all.toUtf8());
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(desktop.texts("error").size(), 1);
    EXPECT_EQ(readAll(saved), all.toUtf8());
    window.close();
}

// A list in place whose folder could not be flushed is saved: the window
// says so, instead of "nicht gespeichert", which would send the user to save
// it again under a name that is now taken.
TEST_F(ManifestSheetCheckTest, ListSavedWhenOnlyTheFolderFlushFails)
{
    writeFile(folder + QStringLiteral("/neu.txt"), "neu");
    window.check(manifestSheet);
    ASSERT_EQ(findings().size(), 1);
    const QString saved = dir.filePath(QStringLiteral("Unterschiede.txt"));
    desktop.saveNames.enqueue(saved);
    {
        FolderFlushFails flush;
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("saveFindings")), Qt::LeftButton);
    }
    EXPECT_EQ(readAll(saved), (findings().first() + QLatin1Char('\n')).toUtf8());
    const QStringList errors = desktop.texts("error");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("„%1“ ist gespeichert, aber noch nicht dauerhaft").arg(saved)))
        << errors.first().toStdString();
    EXPECT_TRUE(desktop.texts("message").isEmpty());
    window.close();
}

TEST_F(ManifestSheetCheckTest, CancelledFolderCheckGivesNoVerdict)
{
    window.folderJob().setQuietPeriod(0);
    // The first chunk read waits until "Abbrechen" was pressed.
    QSemaphore pressed;
    std::atomic<bool> first{true};
    window.folderJob().setReadCallback([&](const QByteArray &, std::uint64_t) {
        if (first.exchange(false)) {
            ASSERT_TRUE(pressed.tryAcquire(1, 60000)) << "no progress dialog";
        }
    });
    DialogWatcher watcher([&](QProgressDialog *progress) {
        EXPECT_EQ(progress->labelText(), QStringLiteral("Die Dateien des Ordners werden geprüft …"));
        QPushButton *button = progress->findChild<QPushButton *>();
        ASSERT_NE(button, nullptr);
        button->click();
        pressed.release();
    });
    window.check(manifestSheet);
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_EQ(window.result(), Result::Failed);
    EXPECT_EQ(window.reason(), QStringLiteral("Die Prüfung der Dateien des Ordners wurde abgebrochen."));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Beleg prüfen – Fehler"));
    EXPECT_EQ(verdicts(), QStringList(5, Match)); // the manifest was checked
    EXPECT_FALSE(shows("folderFindings"));
}

} // namespace
