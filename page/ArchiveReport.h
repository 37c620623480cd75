// The archive run's report on paper, to file away: the date and time of the
// check, the folder, one row per sheet (verdict, sheet, file or reason, stamp
// state), the counts and the result, and room for a signature ("Geprüft
// von"). A4 upright, DejaVu Sans, as many pages as the rows need, each with
// the table's head and its number of all.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class QPagedPaintDevice;

namespace ArchiveReport {

struct Content
{
    QDateTime checkedAt;
    QString folder;
    // One row per sheet: verdict, sheet, file or reason, stamp state.
    std::vector<QStringList> rows;
    std::vector<bool> marked; // rows whose verdict is not "unverändert", set in bold
    QString counts;
    QString outcome;
};

// The report's pages on device (whose page is set up with setUpPage of the
// printed sheet). False when the device could not be started.
bool print(QPagedPaintDevice &device, const Content &content);

// The same as a PDF document; empty with reason filled when it cannot be made.
QByteArray pdf(const Content &content, QString *reason = nullptr);

} // namespace ArchiveReport
