// The check of a whole archive in a window: every sheet under a folder
// checked as the command's archive run checks it (Archive::run), under the
// shared modal wait with progress over all bytes and "Abbrechen", then one
// table row per sheet: the verdict in the check window's colours, the sheet,
// the file (or the reason), the stamp state. Columns sort by a click on their
// head; "nur Abweichungen" leaves out the unchanged ones; a double-click or
// Return on a row opens the check window for that sheet; "Bericht speichern …"
// writes the report that belegwerk-digest --bericht writes.
#pragma once

#include "check/ArchiveRun.h"

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QString>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

class ArchiveWindow : public QDialog
{
    Q_OBJECT

public:
    explicit ArchiveWindow(QWidget *parent = nullptr);

    // Shows the window (modal) and checks the folder; returns with the rows
    // shown, or at once when the run was cancelled (the rows so far shown).
    void check(const QString &folder);
    // 0, 1 or 2 as the command's run ends (2 as well when cancelled).
    int status() const { return m_status; }
    QTableWidget *table() const { return m_table; }

signals:
    void checked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fill();
    // The verdicts in the check window's colours, readable on the table's
    // ground; again when the palette changes (a theme switched).
    void colourVerdicts();
    void applyFilter();
    void openRow(int row);
    void saveReport();

    QByteArray m_folder;
    QDateTime m_checkedAt;
    std::vector<Archive::Entry> m_entries;
    Archive::Counts m_counts;
    bool m_cancelled = false;
    int m_status = 2;
    QLabel *m_folderLabel;
    QTableWidget *m_table;
    QCheckBox *m_onlyDifferences;
    QLabel *m_countsLabel;
    QLabel *m_outcome;
    QPushButton *m_report;
    QPushButton *m_close;
};
