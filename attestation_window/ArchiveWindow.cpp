#include "attestation_window/ArchiveWindow.h"

#include "attestation_window/SheetCheckWindow.h"
#include "desktop/Desktop.h"
#include "desktop/ModalWait.h"
#include "desktop/TextColours.h"
#include "desktop/WindowFit.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "files/DurableSave.h"
#include "files/FileOps.h"
#include "page/ArchiveReport.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

const QString Title = QStringLiteral("Archiv prüfen");
// The check window's colours, made readable on the palette's background.
const QColor Green(0x1B, 0x7A, 0x1B);
const QColor Red(0xC0, 0x00, 0x00);
const QColor Orange(0xA8, 0x50, 0x00);

QColor colourOf(Archive::Verdict verdict)
{
    switch (verdict) {
    case Archive::Verdict::Unchanged:
        return Green;
    case Archive::Verdict::Differs:
        return Red;
    case Archive::Verdict::Uncheckable:
        break;
    }
    return Orange;
}

// Return on a row opens it, as a double-click does.
class RowKeys : public QObject
{
public:
    RowKeys(QTableWidget *table, std::function<void(int)> open) : QObject(table), m_table(table), m_open(std::move(open))
    {
        table->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key != Qt::Key_Return && key != Qt::Key_Enter) || m_table->currentRow() < 0)
            return false;
        m_open(m_table->currentRow());
        return true;
    }

private:
    QTableWidget *m_table;
    std::function<void(int)> m_open;
};

} // namespace

ArchiveWindow::ArchiveWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ArchiveWindow"));
    setWindowTitle(Title);
    auto *layout = new QVBoxLayout(this);

    m_folderLabel = new QLabel(this);
    m_folderLabel->setObjectName(QStringLiteral("folder"));
    m_folderLabel->setTextFormat(Qt::PlainText);
    m_folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_folderLabel);

    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("rows"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Ergebnis"), QStringLiteral("Beleg"),
                                        QStringLiteral("Datei oder Grund"), QStringLiteral("Zeitstempel")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(false);
    m_table->setTabKeyNavigation(false); // Tab leaves the table for the switch and the buttons
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setMinimumSize(720, 320);
    layout->addWidget(m_table, 1);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { openRow(row); });
    new RowKeys(m_table, [this](int row) { openRow(row); });
    m_table->installEventFilter(this);

    m_countsLabel = new QLabel(this);
    m_countsLabel->setObjectName(QStringLiteral("counts"));
    layout->addWidget(m_countsLabel);
    m_outcome = new QLabel(this);
    m_outcome->setObjectName(QStringLiteral("outcome"));
    QFont bold = m_outcome->font();
    bold.setBold(true);
    m_outcome->setFont(bold);
    layout->addWidget(m_outcome);

    auto *buttons = new QHBoxLayout;
    m_onlyDifferences = new QCheckBox(QStringLiteral("nur Abweichungen"), this);
    m_onlyDifferences->setObjectName(QStringLiteral("onlyDifferences"));
    connect(m_onlyDifferences, &QCheckBox::toggled, this, &ArchiveWindow::applyFilter);
    buttons->addWidget(m_onlyDifferences);
    buttons->addStretch(1);
    m_report = new QPushButton(QStringLiteral("Bericht speichern …"), this);
    m_report->setObjectName(QStringLiteral("saveReport"));
    m_report->setAutoDefault(false);
    connect(m_report, &QPushButton::clicked, this, [this] { guarded(this, [this] { saveReport(); }); });
    buttons->addWidget(m_report);
    m_close = new QPushButton(QStringLiteral("Schließen"), this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
}

void ArchiveWindow::check(const QString &folder)
{
    m_folder = QFile::encodeName(folder);
    m_entries.clear();
    m_counts = {};
    m_checkedAt = QDateTime::currentDateTime();
    m_folderLabel->setText(QStringLiteral("Ordner: %1").arg(QDir::toNativeSeparators(folder)));
    setWindowTitle(Title + QStringLiteral(" – ") + QFileInfo(folder).fileName());
    setModal(true);
    show();

    // The run on a thread of its own under the modal wait, the bar over all
    // bytes of the attested files; "Abbrechen" stops after the current file.
    std::atomic<bool> cancel{false};
    std::mutex lock;
    std::vector<Archive::Entry> entries;
    ModalWait wait(this, Title, QStringLiteral("Die Belege im Ordner werden geprüft …"));
    wait.showPercentage();
    wait.setCancel([&] { cancel = true; });
    QPointer<ModalWait> waitPointer(&wait);
    Archive::Counts counts;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            const Archive::Found found = Archive::findSheets(m_folder, &cancel);
            TDG_sha1 sha1;
            TDG_sha256 sha256;
            TDG_tiger tiger;
            TDG_haval haval;
            DigestBuffers buffers;
            Archive::Callbacks callbacks;
            callbacks.cancel = &cancel;
            callbacks.read = [&](const QByteArray &file, const std::function<void(std::uint64_t, std::uint64_t)> &step) {
                DigestOptions options;
                options.buffers = &buffers;
                options.cancel = &cancel;
                options.progress = step;
                return digestFile(file, {&sha1, &sha256, &tiger, &haval}, options);
            };
            int shown = -1;
            callbacks.progress = [&](const Archive::Progress &progress) {
                const int percent = progress.total ? int(progress.done * 100 / progress.total) : 0;
                if (percent == shown)
                    return;
                shown = percent;
                QMetaObject::invokeMethod(&wait, [waitPointer, percent] {
                    if (waitPointer)
                        waitPointer->setPercent(percent);
                });
            };
            callbacks.entry = [&](const Archive::Entry &entry) {
                const std::lock_guard<std::mutex> guard(lock);
                entries.push_back(entry);
            };
            counts = Archive::run(found, callbacks);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&wait, &ModalWait::finish, Qt::QueuedConnection);
    });
    m_cancelled = wait.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    m_cancelled = m_cancelled || cancel;
    m_entries = std::move(entries);
    m_counts = counts;
    m_status = m_cancelled ? 2 : m_counts.exitStatus();
    fill();
    layout()->activate();
    adjustSize();
    WindowFit::keepOnScreen(this);
    m_table->setFocus();
    emit checked();
}

void ArchiveWindow::fill()
{
    m_table->setSortingEnabled(false);
    m_table->setRowCount(int(m_entries.size()));
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Archive::Entry &entry = m_entries[i];
        const QStringList cells = Archive::cells(entry, m_folder);
        for (int column = 0; column < 4; ++column) {
            auto *item = new QTableWidgetItem(cells.value(column));
            item->setData(Qt::UserRole, int(i));
            if (column == 2 && entry.verdict == Archive::Verdict::Uncheckable)
                item->setToolTip(entry.outcome);
            m_table->setItem(int(i), column, item);
        }
    }
    colourVerdicts();
    m_table->setSortingEnabled(true);
    m_table->sortItems(1, Qt::AscendingOrder); // by sheet, until the user clicks another column's head
    m_table->resizeColumnsToContents();
    // A long reason stays in its cell's tooltip: the stamp column stays in view.
    const int widest = m_table->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48;
    for (int column = 1; column < 3; ++column)
        m_table->setColumnWidth(column, std::min(m_table->columnWidth(column), widest));
    m_countsLabel->setText(Archive::countsText(m_counts));
    m_outcome->setText(m_cancelled ? QStringLiteral("Die Prüfung wurde abgebrochen; die Zeilen zeigen die Belege bis dahin.")
                                   : Archive::outcomeText(m_counts));
    TextColours::paint(m_outcome, m_counts.differs && !m_cancelled             ? Red
                                  : m_cancelled || m_counts.exitStatus() != 0 ? Orange
                                                                              : Green);
    m_report->setEnabled(!m_cancelled && m_counts.total() > 0);
    applyFilter();
}

void ArchiveWindow::colourVerdicts()
{
    const QColor background = m_table->palette().color(QPalette::Base);
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QTableWidgetItem *item = m_table->item(row, 0);
        if (!item)
            continue;
        const Archive::Verdict verdict = m_entries[std::size_t(item->data(Qt::UserRole).toInt())].verdict;
        item->setForeground(TextColours::readableOn(colourOf(verdict), background));
    }
}

bool ArchiveWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The table's own palette has changed by then.
    if (watched == m_table && event->type() == QEvent::PaletteChange)
        colourVerdicts();
    return QDialog::eventFilter(watched, event);
}

void ArchiveWindow::applyFilter()
{
    const bool only = m_onlyDifferences->isChecked();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const int index = m_table->item(row, 0)->data(Qt::UserRole).toInt();
        m_table->setRowHidden(row, only && m_entries[std::size_t(index)].verdict == Archive::Verdict::Unchanged);
    }
}

void ArchiveWindow::openRow(int row)
{
    guarded(this, [&] {
        const QTableWidgetItem *item = m_table->item(row, 0);
        if (!item)
            return;
        const Archive::Entry &entry = m_entries[std::size_t(item->data(Qt::UserRole).toInt())];
        SheetCheckWindow window(this);
        window.check(QFile::decodeName(entry.sheet));
        window.exec();
    });
}

void ArchiveWindow::saveReport()
{
    const QString folder = QFile::decodeName(m_folder);
    const QString suggested = QDir::home().filePath(
        QStringLiteral("Prüfbericht %1 %2.pdf")
            .arg(QFileInfo(folder).fileName(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    const QString path = Desktop::instance().saveFileName(this, QStringLiteral("Bericht speichern"), suggested);
    if (path.isEmpty())
        return;
    if (FileOps::nameTaken(path)) {
        Desktop::instance().error(this, QStringLiteral("„%1“ gibt es bereits; Belegwerk ersetzt keine Datei. Bitte "
                                                       "wählen Sie einen anderen Namen.")
                                            .arg(path));
        return;
    }
    ArchiveReport::Content content;
    content.checkedAt = m_checkedAt;
    content.folder = QFileInfo(folder).absoluteFilePath();
    for (const Archive::Entry &entry : m_entries) {
        content.rows.push_back(Archive::cells(entry, m_folder));
        content.marked.push_back(entry.verdict != Archive::Verdict::Unchanged);
    }
    content.counts = Archive::countsText(m_counts);
    content.outcome = Archive::outcomeText(m_counts);
    QString reason;
    const QByteArray pdf = ArchiveReport::pdf(content, &reason);
    bool placed = false;
    const QString failure = pdf.isEmpty() ? reason : FileOps::saveDurably(path, pdf, FileOps::IfExists::Fail, &placed);
    if (!failure.isEmpty()) {
        Desktop::instance().error(this, placed ? FileOps::notDurableText(path, failure)
                                               : QStringLiteral("Der Bericht „%1“ konnte nicht gespeichert werden: %2")
                                                     .arg(path, failure));
        return;
    }
    Desktop::instance().message(this, QStringLiteral("Der Bericht wurde gespeichert:\r\n\r\n%1").arg(path));
}
