// "Archiv prüfen …": the folder chosen, every sheet's row with its verdict in
// a readable colour, sorting, "nur Abweichungen", one sheet's check opened
// from its row, the report saved; and the same verdicts as the command.
#include "attestation_window/ArchiveWindow.h"
#include "attestation_window/Unit1.h"
#include "desktop/TextColours.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "sheet/Sheet.h"
#include "support/CaptionFit.h"
#include "support/CheckWindowCloser.h"
#include "support/DialogWatcher.h"
#include "support/FakeDesktop.h"
#include "support/FolderFlushFails.h"
#include "support/QtPrinters.h"
#include "support/ScreenStandIn.h"
#include "support/SheetDigests.h"
#include "support/TestFiles.h"
#include "support/Themes.h"

#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ArchiveWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + QStringLiteral("/Archiv");
        QDir().mkpath(root + QStringLiteral("/2026"));
        Form1 = &form;
        for (const char *name : {"a.db", "2026/b.db", "2026/c.db"}) {
            writeFile(path(name), QByteArray("Sicherung ") + name);
            writeSheet(name);
        }
        writeFile(path("2026/b.db"), "verändert");
        QFile::remove(path("2026/c.db"));
    }
    void TearDown() override { Form1 = nullptr; }

    QString path(const char *relative) const { return root + QLatin1Char('/') + QString::fromUtf8(relative); }

    void writeSheet(const char *relative)
    {
        const DigestOutcome read = sheetDigestsOf(path(relative));
        ASSERT_EQ(read.status, DigestStatus::Ok);
        writeFile(Sheet::printPath(path(relative)),
                  Sheet::compose(QFileInfo(path(relative)).fileName(), QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)),
                                 Sheet::textsOf(read.digests), QStringLiteral("Kopf"), QStringLiteral("Fuß")));
    }

    // The table's rows as shown: sheet → verdict, in the table's order.
    static QList<QPair<QString, QString>> shownRows(const QTableWidget *table)
    {
        QList<QPair<QString, QString>> rows;
        for (int row = 0; row < table->rowCount(); ++row)
            if (!table->isRowHidden(row))
                rows.append({table->item(row, 1)->text(), table->item(row, 0)->text()});
        return rows;
    }

    QTemporaryDir dir;
    QString root;
    FakeDesktop desktop;
    TForm1 form;
};

TEST_F(ArchiveWindowTest, RowsFilterOneSheetsCheckAndTheReport)
{
    const QString report = dir.path() + QStringLiteral("/Bericht.pdf");
    desktop.folders.enqueue(root);     // the folder dialog
    desktop.saveNames.enqueue(report); // "Bericht speichern …"
    CheckWindowCloser checks;
    bool inspected = false;
    ShownWatcher<ArchiveWindow> watcher([&](ArchiveWindow *window) {
        QObject::connect(window, &ArchiveWindow::checked, window, [&, window] {
            QTimer::singleShot(0, window, [&, window] {
                inspected = true;
                QTableWidget *table = window->table();
                EXPECT_EQ(window->status(), 1);
                table->sortItems(1, Qt::AscendingOrder);
                const QList<QPair<QString, QString>> all{{QStringLiteral("2026/b.db____.txt"), QStringLiteral("abweichend")},
                                                         {QStringLiteral("2026/c.db____.txt"), QStringLiteral("nicht prüfbar")},
                                                         {QStringLiteral("a.db____.txt"), QStringLiteral("unverändert")}};
                EXPECT_EQ(shownRows(table), all);
                // Sorted the other way round by a click on the column's head.
                table->sortItems(1, Qt::DescendingOrder);
                EXPECT_EQ(shownRows(table).first().first, QStringLiteral("a.db____.txt"));
                const QColor base = table->palette().color(QPalette::Base);
                for (int row = 0; row < table->rowCount(); ++row)
                    EXPECT_GE(TextColours::contrast(table->item(row, 0)->foreground().color(), base),
                              TextColours::ReadableContrast);
                EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("counts"))->text(),
                          QStringLiteral("Belege: 3 – unverändert: 1, abweichend: 1, nicht prüfbar: 1"));

                window->findChild<QCheckBox *>(QStringLiteral("onlyDifferences"))->setChecked(true);
                EXPECT_EQ(shownRows(table).size(), 2);
                EXPECT_FALSE(shownRows(table).contains({QStringLiteral("a.db____.txt"), QStringLiteral("unverändert")}));

                // Return on the changed sheet's row opens its check.
                for (int row = 0; row < table->rowCount(); ++row)
                    if (table->item(row, 1)->text() == QStringLiteral("2026/b.db____.txt"))
                        table->setCurrentCell(row, 1);
                QTest::keyClick(table, Qt::Key_Return);
                ASSERT_EQ(checks.seen.size(), 1);
                EXPECT_TRUE(checks.seen.first().title.contains(QStringLiteral("ABWEICHUNG"))
                            || checks.seen.first().title.contains(QStringLiteral("NICHT")))
                    << checks.seen.first().title.toStdString();

                QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("saveReport")), Qt::LeftButton);
                window->accept();
            });
        });
    });
    QTest::mouseClick(form.Bt_Archiv_pruefen, Qt::LeftButton);

    EXPECT_TRUE(inspected);
    EXPECT_EQ(desktop.folderDialogDirs.size(), 1);
    EXPECT_EQ(desktop.saveDialogProposals.size(), 1);
    ASSERT_TRUE(QFile::exists(report));
    EXPECT_TRUE(readAll(report).startsWith("%PDF"));
    EXPECT_EQ(desktop.texts(QStringLiteral("message")),
              QStringList{QStringLiteral("Der Bericht wurde gespeichert:\r\n\r\n") + report});
    EXPECT_TRUE(desktop.texts(QStringLiteral("error")).isEmpty());
}

// A report in place whose folder could not be flushed is saved, and the
// window says that, not "konnte nicht gespeichert werden".
TEST_F(ArchiveWindowTest, ReportSavedWhenOnlyTheFolderFlushFails)
{
    const QString report = dir.path() + QStringLiteral("/Bericht.pdf");
    ArchiveWindow window;
    window.check(root);
    ASSERT_EQ(window.status(), 1);
    desktop.saveNames.enqueue(report);
    {
        FolderFlushFails flush;
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("saveReport")), Qt::LeftButton);
    }
    EXPECT_TRUE(readAll(report).startsWith("%PDF"));
    const QStringList errors = desktop.texts(QStringLiteral("error"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("„%1“ ist gespeichert, aber noch nicht dauerhaft").arg(report)))
        << errors.first().toStdString();
    EXPECT_TRUE(desktop.texts(QStringLiteral("message")).isEmpty());
}

// The button stands in free space of the main panel: inside it, clear of
// every other control.
TEST_F(ArchiveWindowTest, ButtonInFreeSpace)
{
    QWidget *button = form.Bt_Archiv_pruefen;
    EXPECT_EQ(button->parentWidget(), form.Pn_1);
    EXPECT_TRUE(form.Pn_1->rect().contains(button->geometry()));
    for (QWidget *other : form.Pn_1->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (other != button && other->isVisibleTo(form.Pn_1)) {
            EXPECT_FALSE(other->geometry().intersects(button->geometry())) << other->objectName().toStdString();
        }
}

// The window follows the desktop's palette, Fusion's light one or a dark
// one: every verdict reads at 4.5:1 or more on the table's ground and keeps
// its meaning (green unchanged, red a difference, orange not checked), and
// so does the outcome line on the window's ground; also when the theme
// changes while the window is open.
TEST_F(ArchiveWindowTest, VerdictsReadableInLightAndDarkPalettes)
{
    const struct
    {
        const char *name;
        QPalette palette;
    } themes[] = {{"Fusion light", fusionLightPalette()}, {"dark", darkPalette()}};
    const auto checkColours = [](ArchiveWindow &window, const char *theme) {
        SCOPED_TRACE(theme);
        const QTableWidget *table = window.table();
        const QColor base = table->palette().color(QPalette::Base);
        ASSERT_EQ(table->rowCount(), 3);
        for (int row = 0; row < table->rowCount(); ++row) {
            const QString verdict = table->item(row, 0)->text();
            const QColor text = table->item(row, 0)->foreground().color();
            SCOPED_TRACE(verdict.toStdString() + " " + text.name().toStdString() + " on " + base.name().toStdString());
            EXPECT_GE(TextColours::contrast(text, base), TextColours::ReadableContrast);
            if (verdict == QStringLiteral("unverändert")) {
                EXPECT_GT(text.green(), text.red());
            } else if (verdict == QStringLiteral("abweichend")) {
                EXPECT_GT(text.red(), 2 * text.green());
            } else {
                EXPECT_GT(text.red(), text.blue());
                EXPECT_GT(text.green(), text.blue());
            }
        }
        const QLabel *outcome = window.findChild<QLabel *>(QStringLiteral("outcome"));
        const QColor text = outcome->palette().color(QPalette::Active, QPalette::WindowText);
        EXPECT_GE(TextColours::contrast(text, TextColours::backgroundOf(outcome)), TextColours::ReadableContrast);
        EXPECT_GT(text.red(), text.green()); // a difference was found
    };
    for (const auto &theme : themes) {
        const ScopedPalette palette(theme.palette);
        ArchiveWindow window;
        window.check(root);
        checkColours(window, theme.name);
        const ScopedPalette switched(&theme == &themes[0] ? themes[1].palette : themes[0].palette);
        QApplication::processEvents();
        checkColours(window, "switched");
        window.close();
    }
}

// At 13 points on the small and scaled screens of practices the window's
// frame lies on the free area, every caption and button shows its text, and
// Tab reaches every control, each scrolled into view (the table at least in
// part) and the buttons clickable; Tab goes once round.
TEST_F(ArchiveWindowTest, EveryControlReachableAt13PointsOnSmallScreens)
{
    const ScopedFont font(QFont(QStringLiteral("DejaVu Sans"), 13));
    for (const ScreenRow &row : SmallScreens) {
        SCOPED_TRACE(row.name);
        const QRect available = logicalArea(row);
        const ScopedScreen screen(available);
        ArchiveWindow window;
        ASSERT_EQ(QFontInfo(window.font()).pointSize(), 13);
        window.check(root);
        ASSERT_TRUE(showActive(&window));
        QApplication::processEvents();
        EXPECT_TRUE(frameOnScreen(&window, available));
        expectCaptionsFit(&window);

        const QScrollArea *area = WindowFit::scrollArea(&window);
        const auto seen = [&](QWidget *control) {
            const bool fits = !area || control->height() <= area->viewport()->height();
            return fits ? seenWhole(control) : !control->visibleRegion().isEmpty();
        };
        QWidget *first = window.table();
        ASSERT_EQ(QApplication::focusWidget(), first);
        const QList<QWidget *> stops = tabStops(&window);
        EXPECT_EQ(stops.size(), 4); // the table, "nur Abweichungen", the two buttons
        for (qsizetype i = 0; i < stops.size(); ++i) {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            SCOPED_TRACE(focus->objectName().toStdString());
            EXPECT_TRUE(seen(focus));
            if (qobject_cast<QPushButton *>(focus) || qobject_cast<QCheckBox *>(focus)) {
                EXPECT_TRUE(seenWhole(focus));
                EXPECT_TRUE(clickable(focus));
            }
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        EXPECT_EQ(QApplication::focusWidget(), first); // once round
        window.close();
    }
}

} // namespace
