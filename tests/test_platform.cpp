// File helpers: atomic replacement and renaming without replacing. The
// modal wait for long work: quiet period, dialog, cancel.
#include "desktop/Desktop.h"
#include "files/FileOps.h"
#include "files/SystemReasons.h"
#include "desktop/ModalWait.h"
#include "desktop/Translations.h"
#include "desktop/WindowFit.h"
#include "support/DialogWatcher.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {


mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(SaveAtomically, NewFileGetsReadWriteForAllLessTheUmask)
{
    QTemporaryDir dir;
    for (const mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
        const mode_t old = ::umask(mask);
        const QString path = dir.filePath(QString::number(mask, 8));
        EXPECT_TRUE(FileOps::saveAtomically(path, "x").isEmpty());
        ::umask(old);
        EXPECT_EQ(modeOf(path), 0666 & ~mask);
        EXPECT_EQ(readAll(path), "x");
    }
}

TEST(SaveAtomically, ReplacesContentAndKeepsTheModeOfAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sheet.txt");
    ASSERT_TRUE(FileOps::saveAtomically(path, "first").isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    EXPECT_TRUE(FileOps::saveAtomically(path, "second\r\n").isEmpty());
    EXPECT_EQ(readAll(path), "second\r\n");
    EXPECT_EQ(modeOf(path), mode_t(0640));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary file left behind
}

// A write that fails part-way (here: the file size limit, as a full disk
// would) leaves the earlier file as it was and reports the reason.
TEST(SaveAtomically, FailedWriteLeavesTheEarlierFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sheet.txt");
    ASSERT_TRUE(FileOps::saveAtomically(path, "earlier").isEmpty());

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString failure = FileOps::saveAtomically(path, QByteArray(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(readAll(path), "earlier");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);

    EXPECT_EQ(FileOps::saveAtomically(dir.filePath("missing/sheet.txt"), "x"), FileOps::reasonText(ENOENT));
}

// The reasons users meet most read in German; anything else keeps the
// system's own text rather than a made-up one.
TEST(SystemReasons, CommonReasonsAreGermanOthersTheSystemsText)
{
    const struct { int err; const char *german; } rows[] = {
        {ENOSPC, "kein Platz"}, {EROFS, "schreibgeschützt"}, {EACCES, "Berechtigung"},
        {EPERM, "Berechtigung"}, {ENAMETOOLONG, "zu lang"}, {EEXIST, "bereits"},
        {ENOENT, "nicht vorhanden"}, {EXDEV, "verschiedenen Datenträgern"}, {EIO, "Fehler"},
        {EISDIR, "Ordner"},
    };
    for (const auto &row : rows) {
        const QString text = FileOps::reasonText(row.err);
        EXPECT_TRUE(text.contains(QString::fromUtf8(row.german))) << row.err << ": " << text.toStdString();
        EXPECT_NE(text, QString::fromLocal8Bit(std::strerror(row.err))) << row.err;
    }
    EXPECT_EQ(FileOps::reasonText(ENOTTY), QString::fromLocal8Bit(std::strerror(ENOTTY)));
}

TEST(SaveAtomically, IfExistsFailWritesANewFileButNeverReplacesOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("stamp");
    EXPECT_TRUE(FileOps::saveAtomically(path, "first", FileOps::IfExists::Fail).isEmpty());
    EXPECT_EQ(readAll(path), "first");
    EXPECT_FALSE(FileOps::saveAtomically(path, "second", FileOps::IfExists::Fail).isEmpty());
    EXPECT_EQ(readAll(path), "first");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

// The temporary file's name is short, so that any name the file system takes
// can be saved: up to its 255 bytes, whatever the target's own length.
TEST(SaveAtomically, SavesEveryNameTheFileSystemTakes)
{
    QTemporaryDir dir;
    const struct
    {
        int bytes;
        bool saves;
    } rows[] = {{1, true}, {248, true}, {254, true}, {255, true}, {256, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.bytes);
        const QString path = dir.filePath(QString(row.bytes, QLatin1Char('n')));
        for (const auto ifExists : {FileOps::IfExists::Fail, FileOps::IfExists::Replace})
            EXPECT_EQ(FileOps::saveAtomically(path, "sheet", ifExists).isEmpty(), row.saves);
        EXPECT_EQ(readAll(path), row.saves ? QByteArray("sheet") : QByteArray());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), row.saves ? 1 : 0);
        QFile::remove(path);
    }
}

TEST(RenameNoReplace, RenamesButNeverOntoAnExistingName)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a"), b = dir.filePath("b"), c = dir.filePath("c");
    ASSERT_TRUE(FileOps::saveAtomically(a, "A").isEmpty());
    ASSERT_TRUE(FileOps::saveAtomically(b, "B").isEmpty());
    EXPECT_FALSE(FileOps::renameNoReplace(a, b));
    EXPECT_EQ(readAll(a), "A");
    EXPECT_EQ(readAll(b), "B");
    EXPECT_TRUE(FileOps::renameNoReplace(a, c));
    EXPECT_EQ(readAll(c), "A");
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(FileOps::renameNoReplace(a, dir.filePath("d"))); // source gone
}

// Work that ends before the dialog is due never shows one.
TEST(ModalWait, WorkEndingWithinTheQuietPeriodShowsNoDialog)
{
    QWidget window;
    const struct
    {
        const char *name;
        bool finishFirst;
    } rows[] = {{"ended before the wait", true}, {"ends during the quiet period", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        DialogWatcher watcher([](QProgressDialog *) {});
        ModalWait wait(&window, QStringLiteral("T"), QStringLiteral("L"));
        wait.setQuietPeriod(60000); // far longer than the zero timer below
        wait.setCancel([] { ADD_FAILURE() << "cancelled"; });
        if (row.finishFirst)
            wait.finish();
        else
            QTimer::singleShot(0, &wait, &ModalWait::finish);
        EXPECT_FALSE(wait.exec());
        EXPECT_EQ(watcher.shown, 0);
        EXPECT_EQ(wait.dialog(), nullptr);
    }
}

// Without "Abbrechen" the busy dialog stays until the work ends: neither
// closing it nor Escape takes it away.
TEST(ModalWait, BusyDialogWithoutCancelStaysUntilTheEnd)
{
    QWidget window;
    for (const int quiet : {0, 20}) {
        SCOPED_TRACE(quiet);
        ModalWait wait(&window, QStringLiteral("Bitte warten"), QStringLiteral("GPG arbeitet … bitte warten."));
        wait.setQuietPeriod(quiet);
        bool checked = false;
        DialogWatcher watcher([&](QProgressDialog *dialog) {
            EXPECT_EQ(dialog, wait.dialog());
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Bitte warten"));
            EXPECT_EQ(dialog->labelText(), QStringLiteral("GPG arbeitet … bitte warten."));
            EXPECT_EQ(dialog->findChild<QPushButton *>(), nullptr);
            EXPECT_EQ(dialog->maximum(), 0); // busy indicator
            EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
            EXPECT_EQ(dialog->parentWidget(), &window);
            dialog->close();
            QTest::keyClick(dialog, Qt::Key_Escape);
            EXPECT_TRUE(dialog->isVisible());
            checked = true;
            wait.finish();
        });
        EXPECT_FALSE(wait.exec());
        EXPECT_TRUE(checked);
        EXPECT_EQ(watcher.shown, 1);
        EXPECT_EQ(wait.dialog(), nullptr);
    }
}

// With "Abbrechen": the button, Escape or closing calls the callback once and
// takes the dialog away, but the wait lasts until the work has ended.
TEST(ModalWait, CancelCallsBackOnceAndWaitsForTheEnd)
{
    QWidget window;
    const struct
    {
        const char *name;
        void (*cancel)(QProgressDialog *);
    } rows[] = {
        {"button", [](QProgressDialog *d) { d->findChild<QPushButton *>()->click(); }},
        {"Escape", [](QProgressDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"close", [](QProgressDialog *d) { d->close(); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ModalWait wait(&window, QStringLiteral("Belegwerk"), QStringLiteral("Die Prüfsummen der Datei werden berechnet …"));
        wait.showPercentage();
        int cancels = 0;
        bool ended = false;
        wait.setCancel([&] {
            ++cancels;
            // The work takes a while to stop: it ends on a later turn of the loop.
            QTimer::singleShot(0, &wait, [&] {
                ended = true;
                wait.finish();
            });
        });
        wait.setPercent(7); // before the dialog: it starts with this value
        DialogWatcher watcher([&](QProgressDialog *dialog) {
            EXPECT_EQ(dialog->value(), 7);
            wait.setPercent(42);
            EXPECT_EQ(dialog->value(), 42);
            EXPECT_EQ(dialog->maximum(), 100);
            ASSERT_NE(dialog->findChild<QPushButton *>(), nullptr);
            EXPECT_EQ(dialog->findChild<QPushButton *>()->text(), QStringLiteral("Abbrechen"));
            row.cancel(dialog);
            EXPECT_FALSE(dialog->isVisible());
            row.cancel(dialog); // a second time changes nothing
        });
        EXPECT_TRUE(wait.exec());
        EXPECT_EQ(cancels, 1);
        EXPECT_TRUE(ended);
        EXPECT_EQ(watcher.shown, 1);
    }
}

// Work under a wait runs on a thread of its own, while the window's thread
// turns its event loop: a busy dialog with the label shows once the quiet
// period is over and goes when the work ends; the work's exception reaches
// the caller.
TEST(ModalWait, WorkUnderWaitRunsElsewhereAndRethrows)
{
    QWidget window;
    QSemaphore dialogSeen;
    QThread *workThread = nullptr;
    DialogWatcher watcher([&](QProgressDialog *dialog) {
        EXPECT_EQ(dialog->labelText(), QStringLiteral("Der Scan wird gelesen …"));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Belegwerk"));
        EXPECT_EQ(dialog->findChild<QPushButton *>(), nullptr);
        EXPECT_EQ(dialog->parentWidget(), &window);
        dialogSeen.release();
    });
    workUnderWait(&window, QStringLiteral("Belegwerk"), QStringLiteral("Der Scan wird gelesen …"), [&] {
        workThread = QThread::currentThread();
        // Ends only after the dialog appeared: the window's thread was free.
        EXPECT_TRUE(dialogSeen.tryAcquire(1, 60000)) << "no busy dialog";
    }, 0);
    EXPECT_NE(workThread, nullptr);
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_EQ(watcher.shown, 1);

    EXPECT_THROW(workUnderWait(&window, QStringLiteral("Belegwerk"), QStringLiteral("L"),
                               [] { throw std::runtime_error("kaputt"); }),
                 std::runtime_error);
}

// The window goes to (100, 100) when its frame fits there, else to the
// top-left of the screen's free area. Screens are given as a user sees them
// (physical pixels, a panel along the top, a scale factor); the function
// takes them in Qt's logical pixels, as QScreen reports them.
TEST(WindowFit, PlacementKeepsTheFrameOnItsScreen)
{
    const QSize frame(572, 731); // 570 x 700 with a title bar and borders
    const struct
    {
        const char *name;
        QRect screen; // physical pixels
        int panel;    // physical pixels taken at the top
        qreal scale;
        QPoint expected;
    } rows[] = {
        {"full HD", {0, 0, 1920, 1080}, 0, 1.0, {100, 100}},
        {"full HD with a panel", {0, 0, 1920, 1080}, 32, 1.0, {100, 100}},
        {"full HD at 1.5", {0, 0, 1920, 1080}, 0, 1.5, {0, 0}},
        {"full HD at 1.5 with a panel", {0, 0, 1920, 1080}, 48, 1.5, {0, 32}},
        {"full HD at 1.25", {0, 0, 1920, 1080}, 0, 1.25, {100, 100}},
        {"laptop 1366 x 768", {0, 0, 1366, 768}, 0, 1.0, {0, 0}},
        {"SXGA 1280 x 1024", {0, 0, 1280, 1024}, 0, 1.0, {100, 100}},
        {"4K at 2", {0, 0, 3840, 2160}, 0, 2.0, {100, 100}},
        {"4K at 3", {0, 0, 3840, 2160}, 0, 3.0, {0, 0}},
        {"headless 800 x 600", {0, 0, 800, 600}, 0, 1.0, {0, 0}},
        {"second screen to the right", {1920, 0, 1920, 1080}, 0, 1.0, {1920, 0}},
        {"exactly high enough", {0, 0, 1024, 831}, 0, 1.0, {100, 100}},
        {"one pixel short", {0, 0, 1024, 830}, 0, 1.0, {0, 0}},
        {"one pixel too narrow", {0, 0, 671, 1080}, 0, 1.0, {0, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QRect logical(QPoint(qRound(row.screen.x() / row.scale), qRound((row.screen.y() + row.panel) / row.scale)),
                            QSize(qRound(row.screen.width() / row.scale),
                                  qRound((row.screen.height() - row.panel) / row.scale)));
        EXPECT_EQ(WindowFit::placement(logical, frame), row.expected);
    }
}

// Qt's own texts are German whatever the locale: the question box of the
// real desktop seam answers with "Ja" and "Nein".
TEST(QtDesktop, QuestionBoxSpeaksGerman)
{
    QTranslator *german = installQtGerman(*qApp);
    ASSERT_NE(german, nullptr) << "qtbase_de missing in "
                               << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();

    // Answers the box when it shows, after reading its buttons.
    struct BoxWatcher : QObject
    {
        QMessageBox::StandardButton answer = QMessageBox::No;
        QStringList buttons;
        QString caption;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                if (auto *box = qobject_cast<QMessageBox *>(watched))
                    QTimer::singleShot(0, this, [this, box] {
                        caption = box->windowTitle();
                        for (QAbstractButton *button : box->buttons())
                            buttons << button->text();
                        box->button(answer)->click();
                    });
            return false;
        }
    } watcher;
    qApp->installEventFilter(&watcher);
    for (const auto answer : {QMessageBox::Yes, QMessageBox::No}) {
        watcher.answer = answer;
        watcher.buttons.clear();
        EXPECT_EQ(Desktop::instance().question(nullptr, QStringLiteral("Sicherheitsabfrage"), QStringLiteral("Ersetzen?")),
                  answer == QMessageBox::Yes);
        watcher.buttons.sort();
        EXPECT_EQ(watcher.buttons, (QStringList{QStringLiteral("&Ja"), QStringLiteral("&Nein")}));
        EXPECT_EQ(watcher.caption, QStringLiteral("Sicherheitsabfrage"));
    }
    qApp->removeEventFilter(&watcher);
    QCoreApplication::removeTranslator(german);
    delete german;
}

} // namespace
