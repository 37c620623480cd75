// File helpers: the durable save and renaming without replacing. The
// modal wait for long work: quiet period, dialog, cancel. Windows that fit
// their screen; text colours that stay readable.
#include "desktop/Desktop.h"
#include "files/FileOps.h"
#include "files/SystemReasons.h"
#include "desktop/ModalWait.h"
#include "desktop/Translations.h"
#include "desktop/TextColours.h"
#include "desktop/WindowFit.h"
#include "support/DialogWatcher.h"
#include "support/ScreenStandIn.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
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

TEST(SaveDurably, NewFileGetsReadWriteForAllLessTheUmask)
{
    QTemporaryDir dir;
    for (const mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
        const mode_t old = ::umask(mask);
        const QString path = dir.filePath(QString::number(mask, 8));
        EXPECT_TRUE(FileOps::saveDurably(path, "x").isEmpty());
        ::umask(old);
        EXPECT_EQ(modeOf(path), 0666 & ~mask);
        EXPECT_EQ(readAll(path), "x");
    }
}

TEST(SaveDurably, ReplacesContentAndKeepsTheModeOfAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sheet.txt");
    ASSERT_TRUE(FileOps::saveDurably(path, "first").isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    EXPECT_TRUE(FileOps::saveDurably(path, "second\r\n").isEmpty());
    EXPECT_EQ(readAll(path), "second\r\n");
    EXPECT_EQ(modeOf(path), mode_t(0640));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary file left behind
}

// A write that fails part-way (here: the file size limit, as a full disk
// would) leaves the earlier file as it was and reports the reason.
TEST(SaveDurably, FailedWriteLeavesTheEarlierFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sheet.txt");
    ASSERT_TRUE(FileOps::saveDurably(path, "earlier").isEmpty());

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString failure = FileOps::saveDurably(path, QByteArray(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(readAll(path), "earlier");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);

    EXPECT_EQ(FileOps::saveDurably(dir.filePath("missing/sheet.txt"), "x"), FileOps::reasonText(ENOENT));
}

// The reasons users meet most read in German; anything else keeps the
// system's own text rather than a made-up one.
TEST(SystemReasons, CommonReasonsAreGermanOthersTheSystemsText)
{
    const struct { int err; const char *german; } rows[] = {
        {ENOSPC, "kein Platz"}, {EROFS, "schreibgeschützt"}, {EACCES, "Berechtigung"},
        {EPERM, "Berechtigung"}, {ENAMETOOLONG, "zu lang"}, {EEXIST, "bereits"},
        {ENOENT, "nicht vorhanden"}, {EXDEV, "verschiedenen Datenträgern"}, {EIO, "Fehler"},
        {EISDIR, "Ordner"}, {EMFILE, "zu viele Dateien"}, {ENFILE, "zu viele Dateien"},
    };
    for (const auto &row : rows) {
        const QString text = FileOps::reasonText(row.err);
        EXPECT_TRUE(text.contains(QString::fromUtf8(row.german))) << row.err << ": " << text.toStdString();
        EXPECT_NE(text, QString::fromLocal8Bit(std::strerror(row.err))) << row.err;
    }
    EXPECT_EQ(FileOps::reasonText(ENOTTY), QString::fromLocal8Bit(std::strerror(ENOTTY)));
}

TEST(SaveDurably, IfExistsFailWritesANewFileButNeverReplacesOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("stamp");
    EXPECT_TRUE(FileOps::saveDurably(path, "first", FileOps::IfExists::Fail).isEmpty());
    EXPECT_EQ(readAll(path), "first");
    EXPECT_FALSE(FileOps::saveDurably(path, "second", FileOps::IfExists::Fail).isEmpty());
    EXPECT_EQ(readAll(path), "first");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

// The temporary file's name is short, so that any name the file system takes
// can be saved: up to its 255 bytes, whatever the target's own length.
TEST(SaveDurably, SavesEveryNameTheFileSystemTakes)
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
            EXPECT_EQ(FileOps::saveDurably(path, "sheet", ifExists).isEmpty(), row.saves);
        EXPECT_EQ(readAll(path), row.saves ? QByteArray("sheet") : QByteArray());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), row.saves ? 1 : 0);
        QFile::remove(path);
    }
}

TEST(RenameNoReplace, RenamesButNeverOntoAnExistingName)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a"), b = dir.filePath("b"), c = dir.filePath("c");
    ASSERT_TRUE(FileOps::saveDurably(a, "A").isEmpty());
    ASSERT_TRUE(FileOps::saveDurably(b, "B").isEmpty());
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

// The program's end (ModalWait::cancelAll, then QCoreApplication::exit, which
// ends every event loop): a wait with "Abbrechen" is cancelled and lasts until
// its work has stopped all the same, one without waits for its work; a wait
// still in its quiet period shows no dialog any more.
TEST(ModalWait, ProgramEndCancelsAndWaitsForTheWork)
{
    const struct
    {
        const char *name;
        bool cancellable;
        int quiet;
    } rows[] = {
        {"with Abbrechen, dialog shown", true, 0},
        {"with Abbrechen, in the quiet period", true, 60000},
        {"without Abbrechen", false, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget window;
        DialogWatcher watcher([](QProgressDialog *) {});
        int cancels = 0;
        bool ended = false, cancelled = false, endedBeforeReturn = false;
        QTimer::singleShot(0, qApp, [&] {
            ModalWait wait(&window, QStringLiteral("Bitte warten"), QStringLiteral("GPG arbeitet … bitte warten."));
            wait.setQuietPeriod(row.quiet);
            // The work takes a few turns of the loop to stop.
            const auto workStops = [&] {
                QTimer::singleShot(20, &wait, [&] {
                    ended = true;
                    wait.finish();
                });
            };
            if (row.cancellable)
                wait.setCancel([&] {
                    ++cancels;
                    workStops();
                });
            else
                workStops();
            QTimer::singleShot(0, &wait, [] {
                ModalWait::cancelAll();
                QCoreApplication::exit(143);
            });
            cancelled = wait.exec();
            endedBeforeReturn = ended;
        });
        EXPECT_EQ(QApplication::exec(), 143);
        EXPECT_TRUE(endedBeforeReturn);
        EXPECT_EQ(cancelled, row.cancellable);
        EXPECT_EQ(cancels, row.cancellable ? 1 : 0);
        EXPECT_EQ(watcher.shown, row.quiet == 0 ? 1 : 0);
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

// The client size a window is shown at: what its content wants where that
// fits; else no larger than the room, with a scroll bar along the side that
// keeps its size, or a second scroll bar where the first leaves too little.
TEST(WindowFit, ShownSizeKeepsWithinTheRoomAndMakesRoomForScrollBars)
{
    const QSize wanted(570, 700);
    const int bar = 14;
    const struct
    {
        const char *name;
        QSize room;
        QSize expected;
    } rows[] = {
        {"fits", {800, 800}, {570, 700}},
        {"fits exactly", {570, 700}, {570, 700}},
        {"too low: a vertical bar beside", {800, 500}, {584, 500}},
        {"too low and the bar does not fit beside", {580, 500}, {580, 500}},
        {"too narrow: a horizontal bar below", {400, 800}, {400, 714}},
        {"too narrow and the bar does not fit below", {400, 710}, {400, 710}},
        {"too small both ways", {300, 200}, {300, 200}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WindowFit::shownSize(wanted, row.room, bar), row.expected);
    }
}

// A frame may reach the last logical pixel of the free area at whole
// scales; at fractional ones, whose rounding can push it one physical pixel
// further, it keeps off that pixel at the right and the bottom.
TEST(WindowFit, UsableAreaAtWholeAndFractionalScales)
{
    const QRect available(0, 32, 911, 480);
    const struct
    {
        const char *name;
        qreal ratio;
        QRect expected;
    } rows[] = {
        {"100 %", 1.0, available},
        {"200 %", 2.0, available},
        {"125 %", 1.25, {0, 32, 910, 479}},
        {"150 %", 1.5, {0, 32, 910, 479}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WindowFit::usableArea(available, row.ratio), row.expected);
    }
}

// A window laid out as the main window is: in its client area of 570 x 700
// a panel in view, whose button in the lower right corner is the last
// control in the tab order, and a note hidden for now; a panel moved away
// far to the right; a block beside the client area.
struct FixedForm
{
    QWidget window;
    QFrame *inView = new QFrame(&window);
    QPushButton *first = new QPushButton(QStringLiteral("Erster"), inView);
    QLabel *note = new QLabel(QStringLiteral("Hinweis"), inView);
    QPushButton *last = new QPushButton(QStringLiteral("Ende"), inView);
    QFrame *away = new QFrame(&window);
    QPushButton *awayButton = new QPushButton(QStringLiteral("Zurück"), away);
    QLabel *beside = new QLabel(QStringLiteral("Block"), &window);

    FixedForm()
    {
        inView->setGeometry(8, 8, 552, 672);
        first->setGeometry(8, 8, 187, 25);
        note->setGeometry(8, 300, 200, 15);
        note->hide();
        last->setGeometry(464, 624, 75, 25);
        away->setGeometry(6600, 8, 552, 672);
        away->setEnabled(false);
        awayButton->setGeometry(448, 624, 75, 25);
        beside->setGeometry(672, 16, 150, 90);
    }
};

// On every screen the frame of a window with a fixed client area lies on the
// free area, and its last control in tab order can be brought into view, by
// Tab and by any other move of the focus. Where the layout does not fit, the
// content scrolls within exactly the client area, never beyond: the panel
// away and the block beside it stay out of reach. The tab order, the hidden
// note and the controls' places stay as they were. Where the layout fits,
// nothing changes.
TEST(WindowFit, FixedClientAreaOnEveryScreen)
{
    const QSize client(570, 700);
    struct Row
    {
        ScreenRow screen;
        bool fits;
        QPoint at;
    };
    const Row rows[] = {
        {SmallScreens[0], true, {0, 0}},   {SmallScreens[1], false, {0, 0}}, {SmallScreens[2], false, {0, 0}},
        {SmallScreens[3], false, {0, 0}},  {SmallScreens[4], false, {0, 0}},
        {{"1920 x 1080", {1920, 1080}, 1.0}, true, {100, 100}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.screen.name);
        const QRect available = logicalArea(row.screen);
        const ScopedScreen screen(available);
        FixedForm form;
        form.first->setFocus();
        const QList<QWidget *> orderBefore = tabStops(&form.window);
        WindowFit::setFixedClientSize(&form.window, client);
        WindowFit::place(&form.window);
        ASSERT_TRUE(showActive(&form.window));

        EXPECT_TRUE(frameOnScreen(&form.window, available));
        EXPECT_EQ(form.window.pos(), row.at);
        EXPECT_EQ(tabStops(&form.window), orderBefore);
        ASSERT_EQ(tabStops(&form.window).last(), form.last);
        EXPECT_TRUE(form.note->isHidden());
        EXPECT_EQ(form.last->geometry(), QRect(464, 624, 75, 25));
        EXPECT_FALSE(form.away->isEnabled());
        QScrollArea *area = WindowFit::scrollArea(&form.window);
        if (row.fits) {
            EXPECT_EQ(area, nullptr);
            EXPECT_EQ(form.window.size(), client);
            EXPECT_EQ(form.window.minimumSize(), client);
            EXPECT_EQ(form.window.maximumSize(), client);
            EXPECT_EQ(form.inView->parentWidget(), &form.window);
            EXPECT_TRUE(seenWhole(form.last) && clickable(form.last));
            continue;
        }
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(form.window.minimumSize(), form.window.maximumSize()); // still not resizable
        QWidget *content = area->widget();
        EXPECT_EQ(content->size(), client);
        EXPECT_EQ(area->horizontalScrollBar()->maximum(), std::max(0, client.width() - area->viewport()->width()));
        EXPECT_EQ(area->verticalScrollBar()->maximum(), std::max(0, client.height() - area->viewport()->height()));
        EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
        for (QWidget *w : {static_cast<QWidget *>(form.inView), static_cast<QWidget *>(form.away), static_cast<QWidget *>(form.beside)})
            EXPECT_EQ(w->parentWidget(), content) << w->objectName().toStdString();

        // Tab from the first control reaches the last, scrolled into view
        // and clickable; a plain setFocus back scrolls back.
        EXPECT_TRUE(seenWhole(form.first));
        QTest::keyClick(form.first, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), form.last);
        EXPECT_TRUE(seenWhole(form.last));
        EXPECT_TRUE(clickable(form.last));
        form.first->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(seenWhole(form.first));
        EXPECT_TRUE(clickable(form.first));
        // The block beside the client area and the panel away lie beyond
        // any scrolling.
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        EXPECT_TRUE(form.beside->visibleRegion().isEmpty());
        EXPECT_TRUE(form.awayButton->visibleRegion().isEmpty());
    }
}

// Before a window is shown nobody knows the frame the window manager will
// draw. Once it is known, the window is fitted and placed again with it,
// and a move of the user's own after that is left alone.
TEST(WindowFit, FrameKnownOnlyOnceShownIsTakenIntoAccount)
{
    const QRect available(0, 0, 1024, 720);
    const QSize client(570, 700);
    const ScopedScreen unknown(available, QMargins());
    FixedForm form;
    WindowFit::setFixedClientSize(&form.window, client);
    WindowFit::place(&form.window);
    ASSERT_TRUE(showActive(&form.window));
    QApplication::processEvents();
    EXPECT_EQ(WindowFit::scrollArea(&form.window), nullptr); // 700 fits into 720 without a frame
    EXPECT_EQ(form.window.size(), client);

    // The window manager framed the window: the frame is known with the
    // next move or resize it reports.
    const ScopedScreen framed(available);
    form.window.move(form.window.pos() + QPoint(0, 1));
    QApplication::processEvents();
    ASSERT_NE(WindowFit::scrollArea(&form.window), nullptr);
    EXPECT_EQ(form.window.height(), available.height() - TypicalFrame.top() - TypicalFrame.bottom());
    EXPECT_EQ(form.window.pos(), QPoint(0, 0));
    EXPECT_TRUE(frameOnScreen(&form.window, available));

    form.window.move(30, 0);
    QApplication::processEvents();
    EXPECT_EQ(form.window.pos(), QPoint(30, 0));
}

// A dialog laid out by its layout: where the layout wants more than the
// screen leaves, the dialog is no larger than that, its frame on the free
// area, and its content (the layout with its widgets) scrolls; the last
// button can be brought into view. On a screen with room, the layout goes
// back to the dialog itself.
TEST(WindowFit, LaidOutDialogScrollsOnlyWhereItsLayoutDoesNotFit)
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    QList<QPushButton *> buttons;
    for (int i = 0; i < 24; ++i)
        layout->addWidget(buttons.emplace_back(new QPushButton(QStringLiteral("Knopf %1").arg(i), &dialog)));
    {
        const QRect small(0, 0, 400, 300);
        const ScopedScreen screen(small);
        WindowFit::keepOnScreen(&dialog);
        ASSERT_TRUE(showActive(&dialog));
        QApplication::processEvents();
        QScrollArea *area = WindowFit::scrollArea(&dialog);
        ASSERT_NE(area, nullptr);
        EXPECT_TRUE(area->widgetResizable());
        EXPECT_EQ(area->widget()->layout(), layout);
        EXPECT_TRUE(frameOnScreen(&dialog, small));
        buttons.last()->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(seenWhole(buttons.last()));
        EXPECT_TRUE(clickable(buttons.last()));
    }
    const ScopedScreen large(QRect(0, 0, 1600, 1200));
    WindowFit::keepOnScreen(&dialog);
    EXPECT_EQ(WindowFit::scrollArea(&dialog), nullptr);
    EXPECT_EQ(dialog.layout(), layout);
    EXPECT_EQ(buttons.first()->parentWidget(), &dialog);
    EXPECT_GE(dialog.height(), layout->totalSizeHint().height());
    EXPECT_TRUE(buttons.last()->isVisible());
}

// Coloured text keeps its colour where that reads well on the background,
// and is otherwise made lighter on dark, darker on light backgrounds, in its
// own hue, until it reaches 4.5:1: the verdict colours of the check window
// on the window colours of Fusion's light palette and of dark palettes.
TEST(TextColours, ReadableOnLightAndDarkBackgrounds)
{
    const QColor fusionLight = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette().color(QPalette::Window);
    const struct
    {
        const char *name;
        QColor wanted;
        QColor background;
        bool kept;
    } rows[] = {
        {"green on Fusion light", QColor(0x1B, 0x7A, 0x1B), fusionLight, true},
        {"red on Fusion light", QColor(0xC0, 0x00, 0x00), fusionLight, true},
        {"orange on Fusion light", QColor(0xA8, 0x50, 0x00), fusionLight, true},
        {"green on dark grey", QColor(0x1B, 0x7A, 0x1B), QColor(0x35, 0x35, 0x35), false},
        {"red on dark grey", QColor(0xC0, 0x00, 0x00), QColor(0x35, 0x35, 0x35), false},
        {"orange on near black", QColor(0xA8, 0x50, 0x00), QColor(0x1E, 0x1E, 0x1E), false},
        {"blue on dark blue", QColor(0x00, 0x00, 0xFF), QColor(0x10, 0x10, 0x40), false},
        {"pale yellow on white", QColor(0xFF, 0xEE, 0x88), QColor(Qt::white), false},
        {"red on middle grey", QColor(0xC0, 0x00, 0x00), QColor(0x77, 0x77, 0x77), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QColor readable = TextColours::readableOn(row.wanted, row.background);
        EXPECT_GE(TextColours::contrast(readable, row.background), 4.5) << readable.name().toStdString();
        EXPECT_EQ(readable == row.wanted, row.kept) << readable.name().toStdString();
        if (!row.kept && readable != QColor(Qt::white) && readable != QColor(Qt::black)) {
            EXPECT_NEAR(readable.toHsl().hslHueF(), row.wanted.toHsl().hslHueF(), 0.01);
        }
    }
    EXPECT_NEAR(TextColours::contrast(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(TextColours::contrast(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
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

// Return gives a question's default answer: Yes unless the caller asks for No.
TEST(QtDesktop, ReturnGivesTheQuestionsPreset)
{
    struct ReturnPresser : QObject
    {
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                if (auto *box = qobject_cast<QMessageBox *>(watched))
                    QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Return); });
            return false;
        }
    } presser;
    qApp->installEventFilter(&presser);
    EXPECT_TRUE(Desktop::instance().question(nullptr, QStringLiteral("Sicherheitsabfrage"), QStringLiteral("Ersetzen?")));
    EXPECT_FALSE(Desktop::instance().question(nullptr, QStringLiteral("Sicherheitsabfrage"), QStringLiteral("Ersetzen?"),
                                              Desktop::Preset::No));
    qApp->removeEventFilter(&presser);
}

} // namespace
