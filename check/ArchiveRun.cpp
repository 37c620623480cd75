/*
 * Checks every sheet under a folder in two steps. findSheets walks the tree depth first without
 * following links. It keeps names with the sheet suffix and small regular files that parse as
 * sheets, pairs each sheet with the file it attests, sorts the pairs by path, and sums the bytes
 * of each distinct (device, inode) while marking those attested more than once. run must come
 * after it: it delivers the obstacles first, then passes each sheet to Check::run through a read
 * callback that reuses the digests of shared files, and counts the verdicts. The remaining
 * functions turn entries and counts into German text.
 */
#include "check/ArchiveRun.h"

#include "check/ExitStatus.h"
#include "files/FileIdentity.h"
#include "files/SystemReasons.h"
#include "sheet/Sheet.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <tuple>

#include <dirent.h>
#include <sys/stat.h>

namespace Archive {

namespace {

QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    // Avoids a doubled slash when the folder was given with one: "/a/" and "/a" both join "b" to
    // "/a/b".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The entry's sheet field holds the folder that could not be read, so it shows where the walk was
// stopped.
Entry obstacle(const QByteArray &path, const QString &reason)
{
    Entry entry;
    entry.sheet = path;
    entry.verdict = Verdict::Uncheckable;
    entry.outcome = reason;
    return entry;
}

// The names in a folder, read whole and the folder closed again, so that a
// deep tree never holds more than one folder open.
std::optional<std::vector<QByteArray>> namesIn(const QByteArray &folder, int *error)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir) {
        *error = errno;
        return std::nullopt;
    }
    std::vector<QByteArray> names;
    // readdir returns null both at the end and on failure, so errno is cleared before each call to
    // tell the two apart.
    errno = 0;
    while (const dirent *item = ::readdir(dir)) {
        const QByteArray name(item->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    *error = errno;
    ::closedir(dir);
    if (*error)
        return std::nullopt;
    // Sorted so that the walk follows name order rather than whatever order the directory returns.
    std::sort(names.begin(), names.end());
    return names;
}

// The file a sheet attests: beside it, under its name without the suffix,
// or for a sheet under another name, under the name the sheet bears. Empty
// when that name cannot be a name in the folder.
QByteArray attestedFile(const QByteArray &sheet, const Sheet::Content &content)
{
    if (const std::optional<QByteArray> path = Sheet::attestedPath(sheet))
        return *path;
    const QByteArray name = QFile::encodeName(content.name);
    // A name that is empty, a dot entry or holds a slash would point outside the sheet's folder;
    // the empty result lets run report the sheet instead.
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/'))
        return {};
    // Keeps the sheet's folder with its slash: "/a/x.dat" naming "doc.pdf" gives "/a/doc.pdf";
    // with no slash, lastIndexOf gives -1 and the name stands alone.
    return sheet.left(sheet.lastIndexOf('/') + 1) + name;
}

using FileKey = std::pair<std::uint64_t, std::uint64_t>; // device, inode

} // namespace

void Counts::add(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Unchanged:
        ++unchanged;
        break;
    case Verdict::Differs:
        ++differs;
        break;
    case Verdict::Uncheckable:
        ++uncheckable;
        break;
    }
}

int Counts::exitStatus() const
{
    if (total() == 0)
        return 2;
    return Check::combinedStatus({differs ? 1 : 0, uncheckable ? 2 : 0});
}

Found findSheets(const QByteArray &folder, const std::atomic<bool> *cancel)
{
    Found found;
    struct stat st {};
    // stat follows links, so a folder given through a link is still walked; anything else sets
    // folderMissing and leaves every list empty.
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        found.folderMissing = true;
        return found;
    }
    std::vector<QByteArray> named;  // ending in the suffix
    std::vector<QByteArray> others; // small regular files under other names
    std::vector<QByteArray> folders{folder};
    while (!folders.empty()) {
        // Cancelling during the walk returns only the obstacles found so far, with no sheets.
        if (cancel && cancel->load())
            return found;
        const QByteArray current = folders.back();
        folders.pop_back();
        int error = 0;
        const std::optional<std::vector<QByteArray>> names = namesIn(current, &error);
        // An unreadable folder becomes an obstacle and the walk goes on with the remaining
        // folders.
        if (!names) {
            found.obstacles.push_back(obstacle(current, QStringLiteral("Der Ordner „%1“ kann nicht gelesen werden: %2")
                                                             .arg(shown(current), FileOps::reasonText(error))));
            continue;
        }
        // Subfolders are pushed reversed because pop_back takes the last one, so the first name's
        // folder is walked next.
        std::vector<QByteArray> below;
        for (const QByteArray &name : *names) {
            const QByteArray path = joined(current, name);
            struct stat entry {};
            // lstat, not stat, so that links are seen as links; an entry gone since the listing is
            // dropped without an entry.
            if (::lstat(path.constData(), &entry) != 0 || S_ISLNK(entry.st_mode))
                continue; // links are not followed
            // Checked first, so a folder whose name ends in the suffix is walked, not taken as a
            // sheet.
            if (S_ISDIR(entry.st_mode))
                below.push_back(path);
            else if (path.endsWith(QByteArray(Sheet::Suffix.data(), Sheet::Suffix.size())))
                named.push_back(path); // whatever it is: it gets its entry
            else if (S_ISREG(entry.st_mode) && entry.st_size <= Sheet::MaxSize && entry.st_size > 0)
                others.push_back(path);
        }
        // Depth first, in the order of the names.
        folders.insert(folders.end(), below.rbegin(), below.rend());
    }

    // What the walk collected is let go as soon as it has served, so that a
    // large archive holds its paths about once.
    std::vector<std::pair<QByteArray, QByteArray>> sheets; // sheet, file
    sheets.reserve(named.size());
    {
        std::set<QByteArray> attested;
        for (QByteArray &path : named) {
            // The files that suffix-named sheets attest are gathered first, so the pass over other
            // files can skip them.
            QByteArray file = *Sheet::attestedPath(path);
            attested.insert(file);
            sheets.emplace_back(std::move(path), std::move(file));
        }
        // Swapping with an empty vector frees the storage, which clear would keep.
        std::vector<QByteArray>().swap(named);
        for (const QByteArray &path : others) {
            if (cancel && cancel->load())
                return found;
            if (attested.count(path))
                continue; // a file a sheet attests is not opened to see whether it is one
            const std::optional<QByteArray> text = Sheet::readBytes(path);
            // Other files that cannot be read are dropped without an entry, unlike suffix-named
            // ones.
            if (!text)
                continue;
            if (const std::optional<Sheet::Content> content = Sheet::parse(*text))
                sheets.emplace_back(path, attestedFile(path, *content));
        }
    }
    std::vector<QByteArray>().swap(others);
    // Sorts by sheet path, giving the path order that Found promises.
    std::sort(sheets.begin(), sheets.end());

    std::set<FileKey> counted;
    found.sheets.reserve(sheets.size());
    found.files.reserve(sheets.size());
    for (auto &[sheet, file] : sheets) {
        struct stat target {};
        // A sheet with no name, or whose file is missing or not regular, adds no bytes but still
        // gets its place. Three sheets of one inode: the first adds its size, the other two put it
        // into shared.
        if (!file.isEmpty() && ::stat(file.constData(), &target) == 0 && S_ISREG(target.st_mode)) {
            if (counted.insert({target.st_dev, target.st_ino}).second)
                found.bytes += static_cast<std::uint64_t>(target.st_size);
            else
                found.shared.insert({target.st_dev, target.st_ino});
        }
        // sheets and files stay parallel: index i of each belongs to the same sheet.
        found.sheets.push_back(std::move(sheet));
        found.files.push_back(std::move(file));
    }
    return found;
}

Counts run(const Found &found, const Callbacks &callbacks)
{
    Counts counts;
    const auto deliver = [&](const Entry &entry) {
        counts.add(entry.verdict);
        if (callbacks.entry)
            callbacks.entry(entry);
    };
    for (const Entry &entry : found.obstacles)
        deliver(entry);

    // Each file read once: a later sheet of the same file, unchanged since,
    // takes the digests of the first read. Only the files that several
    // sheets attest are kept.
    std::map<FileKey, DigestOutcome> read;
    Progress progress;
    progress.total = found.bytes;
    std::uint64_t before = 0; // bytes of the files read to the end
    Check::Callbacks check;
    check.trust = callbacks.trust;
    check.read = [&](const QByteArray &file) {
        // A kept outcome is reused only when the whole identity still matches; a file changed
        // since its first read, or one whose identity cannot be taken, is read again.
        if (const std::optional<FileOps::FileIdentity> now = FileOps::identityOf(shown(file))) {
            const auto it = read.find({now->device, now->inode});
            if (it != read.end() && it->second.identity == *now)
                return it->second;
        }
        progress.file = file;
        // Overall progress is the bytes of earlier completed reads plus this file's share: 300
        // before and 50 into this file reports 350 of total.
        const DigestOutcome outcome = callbacks.read(file, [&](std::uint64_t done, std::uint64_t) {
            progress.done = before + done;
            if (callbacks.progress)
                callbacks.progress(progress);
        });
        // Only successful reads advance before; reused outcomes skip this path entirely.
        if (outcome.status == DigestStatus::Ok) {
            before += outcome.bytes;
            const FileKey key{outcome.identity.device, outcome.identity.inode};
            // Only files in shared are kept, so memory grows with the shared files rather than
            // with all files.
            if (found.shared.count(key))
                read[key] = outcome;
        }
        return outcome;
    };

    for (std::size_t i = 0; i < found.sheets.size(); ++i) {
        // Sheets after a cancel get no entry and are not counted.
        if (callbacks.cancel && callbacks.cancel->load())
            break;
        Entry entry;
        entry.sheet = found.sheets[i];
        Check::Source source{found.sheets[i]};
        // A sheet under another name names its file; Check::run looks only
        // beside a sheet with the suffix by itself.
        if (!Sheet::attestedPath(found.sheets[i]))
            source.file = found.files[i];
        // A sheet under another name with no usable file name is reported uncheckable without
        // calling Check::run.
        if (!Sheet::attestedPath(found.sheets[i]) && found.files[i].isEmpty()) {
            entry.outcome = Sheet::notOursText(shown(entry.sheet), QStringLiteral("Der Dateiname auf dem Beleg ist kein "
                                                                                   "Name einer Datei im selben Ordner."));
            deliver(entry);
            continue;
        }
        const Check::Report report = Check::run(source, check);
        entry.file = report.file;
        // Without a stamp the entry stays None; any state other than Valid or Invalid counts as
        // Uncheckable.
        if (report.stamp)
            entry.stamp = report.stamp->state == TimeStamp::Verdict::Valid     ? StampState::Valid
                : report.stamp->state == TimeStamp::Verdict::Invalid ? StampState::Invalid
                                                                      : StampState::Uncheckable;
        switch (report.overall) {
        case Check::Overall::Unchanged:
            entry.verdict = Verdict::Unchanged;
            entry.outcome = report.outcomeText();
            break;
        case Check::Overall::Differs:
        // A code that does not hold text counts as a difference.
        case Check::Overall::CodeNotText:
            entry.verdict = Verdict::Differs;
            entry.outcome = report.outcomeText();
            break;
        // The run finds saved sheets, never scans, so a code alone cannot
        // decide here; were it ever to, it would not pass as unchanged.
        case Check::Overall::CodeOnly:
            entry.verdict = Verdict::Uncheckable;
            entry.outcome = report.outcomeText();
            break;
        case Check::Overall::Failed:
            entry.verdict = Verdict::Uncheckable;
            // A failed check carries its reason, not the outcome text.
            entry.outcome = report.reason;
            break;
        }
        deliver(entry);
    }
    return counts;
}

QString verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Unchanged:
        return QStringLiteral("unverändert");
    case Verdict::Differs:
        return QStringLiteral("abweichend");
    case Verdict::Uncheckable:
        // Falls through to the text after the switch, which any value outside the listed cases
        // also reaches.
        break;
    }
    return QStringLiteral("nicht prüfbar");
}

QString stampText(StampState state)
{
    switch (state) {
    case StampState::None:
        return QStringLiteral("keiner");
    case StampState::Valid:
        return QStringLiteral("gültig");
    case StampState::Invalid:
        return QStringLiteral("UNGÜLTIG");
    case StampState::Uncheckable:
        break;
    }
    return QStringLiteral("nicht prüfbar");
}

QString line(const Entry &entry)
{
    // Padding the verdict to 14 characters lines up the sheet column, since the longest verdict
    // has 13.
    QString text = verdictText(entry.verdict).leftJustified(14) + QStringLiteral("Beleg: ") + shown(entry.sheet);
    if (entry.verdict == Verdict::Uncheckable)
        return text + QStringLiteral("  Grund: ") + entry.outcome;
    return text + QStringLiteral("  Datei: ") + shown(entry.file) + QStringLiteral("  Zeitstempel: ")
        + stampText(entry.stamp);
}

QStringList cells(const Entry &entry, const QByteArray &folder)
{
    // With folder "/arch", "/arch/a/x" shows as "a/x"; paths outside it, or the folder itself,
    // show in full.
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    const auto relative = [&](const QByteArray &path) {
        return shown(path.startsWith(prefix) ? path.mid(prefix.size()) : path);
    };
    if (entry.verdict == Verdict::Uncheckable)
        return {verdictText(entry.verdict), relative(entry.sheet), entry.outcome, QString()};
    return {verdictText(entry.verdict), relative(entry.sheet), relative(entry.file), stampText(entry.stamp)};
}

QString countsText(const Counts &counts)
{
    return QStringLiteral("Belege: %1 – unverändert: %2, abweichend: %3, nicht prüfbar: %4")
        .arg(counts.total())
        .arg(counts.unchanged)
        .arg(counts.differs)
        .arg(counts.uncheckable);
}

QString outcomeText(const Counts &counts)
{
    // Same precedence as exitStatus: no sheet first, then any difference, then anything unchecked.
    if (counts.total() == 0)
        return QStringLiteral("Ergebnis: Es wurde kein Beleg gefunden.");
    if (counts.differs)
        return QStringLiteral("Ergebnis: Mindestens ein Beleg stimmt NICHT mit seiner Datei überein!");
    if (counts.uncheckable)
        return QStringLiteral("Ergebnis: Mindestens ein Beleg konnte nicht geprüft werden.");
    return QStringLiteral("Ergebnis: Alle Belege sind unverändert.");
}

} // namespace Archive
