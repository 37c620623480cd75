// The archive run: every sheet under a folder checked in one run, exactly as
// one sheet is checked (Check::run), one entry per sheet, and the counts.
// A file is a sheet when its content is one, whatever its name; names ending
// in "____.txt" are tried first and always get an entry, other files only
// when they read as a sheet (and only up to the sheet's size limit). Links
// are not followed. A file that several sheets attest is read once. Nothing
// is written anywhere.
#pragma once

#include "check/SheetCheck.h"
#include "timestamp/TimeStampCheck.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace Archive {

enum class Verdict { Unchanged, Differs, Uncheckable };
enum class StampState { None, Valid, Invalid, Uncheckable };

// One sheet's result.
struct Entry
{
    QByteArray sheet;       // the sheet's path (the folder's path as given, then the way down)
    QByteArray file;        // the file that was read; empty when none was
    Verdict verdict = Verdict::Uncheckable;
    StampState stamp = StampState::None;
    QString outcome; // Check::Report::outcomeText(), or the reason when Uncheckable
};

struct Counts
{
    qsizetype unchanged = 0;
    qsizetype differs = 0;
    qsizetype uncheckable = 0;

    qsizetype total() const { return unchanged + differs + uncheckable; }
    void add(Verdict verdict);
    // 0 when every sheet is unchanged, 1 when one differs, 2 when one could
    // not be checked and none differs; 2 as well when there was no sheet at
    // all, since then nothing was proved.
    int exitStatus() const;
};

// The sheets under a folder, in the order of their paths, and what stood in
// the way of finding them (a folder that cannot be read): each of those an
// Uncheckable entry.
struct Found
{
    std::vector<QByteArray> sheets;
    std::vector<QByteArray> files; // for each sheet, the file it attests
    std::vector<Entry> obstacles;
    std::uint64_t bytes = 0; // of the attested files, each counted once
    // The files (device, inode) that more than one sheet attests: only their
    // digests are kept through the run, so that each is read once while the
    // run's memory does not grow with the number of files.
    std::set<std::pair<std::uint64_t, std::uint64_t>> shared;
    bool folderMissing = false; // the folder itself is not one
};
Found findSheets(const QByteArray &folder, const std::atomic<bool> *cancel = nullptr);

struct Progress
{
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    QByteArray file; // being read
};

struct Callbacks
{
    // Reads a file's five digests, reporting (done, total) of that file.
    std::function<DigestOutcome(const QByteArray &file, const std::function<void(std::uint64_t, std::uint64_t)> &progress)>
        read;
    TimeStamp::TrustSources trust;
    std::function<void(const Progress &)> progress; // may be left empty
    std::function<void(const Entry &)> entry;       // each sheet's result, in order
    const std::atomic<bool> *cancel = nullptr;      // set to stop after the current file
};

// Checks every sheet of found; returns the counts (the obstacles counted as
// Uncheckable and passed to entry first).
Counts run(const Found &found, const Callbacks &callbacks);

// The words of the text lines, of the window and of the report.
QString verdictText(Verdict verdict);  // "unverändert", "abweichend", "nicht prüfbar"
QString stampText(StampState state);   // "gültig", "UNGÜLTIG", "nicht prüfbar", "keiner"
// One line per sheet: verdict, sheet, file (or the reason), stamp state.
QString line(const Entry &entry);
// The cells of an entry's row in the window's table and the report:
// verdict, sheet, file (or the reason when Uncheckable), stamp state; the
// paths relative to folder where they lie under it.
QStringList cells(const Entry &entry, const QByteArray &folder);
// "Belege: 3 – unverändert: 1, abweichend: 1, nicht prüfbar: 1"
QString countsText(const Counts &counts);
// "Ergebnis: …" for the whole run.
QString outcomeText(const Counts &counts);

} // namespace Archive
