#include "manifest/Manifest.h"

#include "files/FileOps.h"
#include "files/SystemReasons.h"
#include "files/WriterDetection.h"
#include "manifest/FolderScan.h"
#include "sheet/Sheet.h"
#include "terminal/TerminalText.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Manifest {

namespace {

QString shownIn(const QByteArray &folder, const QByteArray &path)
{
    return QFile::decodeName(path.isEmpty() ? folder : folder + '/' + path);
}

// Why a scan could not finish.
QString scanFailureText(const QByteArray &folder, const Scan &scan)
{
    const QString what = shownIn(folder, scan.failedPath);
    if (scan.failedPath.isEmpty() && scan.error == ENOTDIR)
        return QStringLiteral("„%1“ ist kein Ordner.").arg(what);
    return (scan.failedOnFolder ? QStringLiteral("Der Ordner „%1“ kann nicht gelesen werden: %2")
                                : QStringLiteral("„%1“ kann nicht gelesen werden: %2"))
        .arg(what, FileOps::reasonText(scan.error));
}

BatchOptions batchOptions(const RunOptions &options)
{
    BatchOptions batch;
    batch.lanes = options.lanes;
    batch.progress = options.progress;
    batch.cancel = options.cancel;
    batch.afterChunk = options.afterChunk;
    return batch;
}

const QString NothingSaved = QStringLiteral(" Es wurde keine Liste der Prüfsummen gespeichert.");

// Another program writing any of the folder's files, from one walk through
// /proc for all of them: the file and what the user is told.
std::optional<QString> writerInFolder(const QByteArray &folder, const Scan &scan)
{
    const std::optional<FileOps::FileKey> folderKey = FileOps::keyOf(scan.folder.fd());
    QList<FileOps::FileKey> keys;
    keys.reserve(qsizetype(scan.files.size()));
    for (const BatchFile &file : scan.files) {
        FileOps::FileKey key;
        key.inode = file.seen.inode;
        // On the folder's own file system, the devices /proc may name it by.
        key.devices = folderKey && folderKey->devices.first() == file.seen.device ? folderKey->devices
                                                                                  : QList<std::uint64_t>{file.seen.device};
        keys << key;
    }
    qsizetype index = -1;
    const std::optional<FileOps::Writer> writer = FileOps::findWriter(keys, &index);
    if (!writer)
        return std::nullopt;
    return QStringLiteral("„%1“: ").arg(shownIn(folder, scan.files[std::size_t(index)].path))
        + FileOps::writerText(*writer);
}

} // namespace

std::optional<QByteArray> folderNameIn(const QByteArray &path)
{
    const std::optional<QByteArray> start = FileOps::readStart(path, 4096);
    return start ? folderNameOf(*start) : std::nullopt;
}

QByteArray cleanFolderPath(const QByteArray &folder)
{
    QByteArray absolute = folder;
    if (!absolute.startsWith('/')) {
        QByteArray cwd(4096, '\0');
        while (!::getcwd(cwd.data(), std::size_t(cwd.size())) && errno == ERANGE)
            cwd.resize(cwd.size() * 2);
        absolute = QByteArray(cwd.constData()) + '/' + absolute;
    }
    QList<QByteArray> kept;
    for (const QByteArray &element : absolute.split('/')) {
        if (element.isEmpty() || element == ".")
            continue;
        if (element == "..") {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept << element;
    }
    return '/' + kept.join('/');
}

QByteArray manifestPathFor(const QByteArray &folder)
{
    return cleanFolderPath(folder) + QByteArray(Suffix.data(), Suffix.size());
}

QList<QByteArray> sheetsBeside(const QByteArray &manifestPath)
{
    const QByteArray sheetSuffix(Sheet::Suffix.data(), Sheet::Suffix.size());
    const qsizetype slash = manifestPath.lastIndexOf('/');
    const QByteArray name = manifestPath.mid(slash + 1);
    QList<QByteArray> own, stamped;
    const QDir folder(QFile::decodeName(slash <= 0 ? QByteArray("/") : manifestPath.left(slash)));
    constexpr qsizetype StampSize = 2 + 17;
    for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray other = QFile::encodeName(entry);
        if (!other.startsWith(name) || !other.endsWith(sheetSuffix))
            continue;
        const QByteArray between = other.mid(name.size(), other.size() - name.size() - sheetSuffix.size());
        const bool isStamp = between.size() == StampSize && between.startsWith("__")
            && QDateTime::fromString(QString::fromLatin1(between.mid(2)), QStringLiteral("yyyyMMdd_HH_mm_ss")).isValid();
        if (between.isEmpty())
            own << manifestPath.left(slash + 1) + other;
        else if (isStamp)
            stamped << manifestPath.left(slash + 1) + other;
    }
    std::sort(stamped.begin(), stamped.end());
    return own + stamped;
}

QByteArray stampedPath(const QByteArray &manifestPath, const QDateTime &moment)
{
    return manifestPath + "__" + moment.toString(QStringLiteral("yyyyMMdd_HH_mm_ss")).toLatin1();
}

Built build(const QByteArray &folderPath, const RunOptions &options, const QByteArray &savePath)
{
    Built built;
    built.folder = cleanFolderPath(folderPath);
    built.path = savePath.isEmpty() ? built.folder + QByteArray(Suffix.data(), Suffix.size()) : savePath;
    const QByteArray name = built.folder.mid(built.folder.lastIndexOf('/') + 1);
    if (name.isEmpty()) {
        built.failure = QStringLiteral("Für das Wurzelverzeichnis „/“ kann keine Liste der Prüfsummen erstellt werden: "
                                       "sie wird neben ihrem Ordner gespeichert.");
        return built;
    }
    // Hours of reading must not end in a place where nothing can be saved.
    if (const QString problem = FileOps::savingProblem(QFile::decodeName(built.path), 0); !problem.isEmpty()) {
        built.placeRefused = true;
        built.failure = QStringLiteral("Die Liste der Prüfsummen kann nicht als „%1“ gespeichert werden: %2 Der Ordner "
                                       "wurde nicht gelesen.")
                            .arg(QFile::decodeName(built.path), problem);
        return built;
    }

    const Scan scan = scanFolder(built.folder, options.cancel);
    if (scan.cancelled) {
        built.cancelled = true;
        return built;
    }
    if (scan.failed) {
        built.failure = scanFailureText(built.folder, scan) + NothingSaved;
        return built;
    }
    if (scan.files.empty()) {
        built.failure = QStringLiteral("Der Ordner „%1“ enthält keine Dateien. Eine Liste der Prüfsummen wäre leer und "
                                       "wurde nicht gespeichert.")
                            .arg(QFile::decodeName(built.folder));
        return built;
    }

    // A file another program writes would give a digest of no state it
    // ever had: one look before the read and one after it, for all files.
    if (const std::optional<QString> writer = writerInFolder(built.folder, scan)) {
        built.failure = *writer + NothingSaved;
        return built;
    }
    BatchOptions batch = batchOptions(options);
    batch.stopAtFirstFailure = true;
    const BatchOutcome outcome = sha256OfFiles(scan.folder.fd(), scan.files, batch);
    if (outcome.cancelled) {
        built.cancelled = true;
        return built;
    }
    for (std::size_t i = 0; i < scan.files.size(); ++i) {
        const BatchResult &result = outcome.results[i];
        const QString file = shownIn(built.folder, scan.files[i].path);
        switch (result.status) {
        case BatchStatus::Ok:
        case BatchStatus::NotRead:
            continue;
        case BatchStatus::CannotOpen:
        case BatchStatus::ReadError:
            built.failure = QStringLiteral("Die Datei „%1“ kann nicht gelesen werden: %2")
                                .arg(file, FileOps::reasonText(result.error))
                + NothingSaved;
            return built;
        case BatchStatus::Changed:
            built.failure = QStringLiteral("Die Datei „%1“ wurde verändert, während die Liste der Prüfsummen erstellt "
                                           "wurde.")
                                .arg(file)
                + NothingSaved
                + QStringLiteral(" Bitte erstellen Sie die Liste erneut, wenn im Ordner nicht mehr geschrieben wird.");
            return built;
        }
    }

    if (const std::optional<QString> writer = writerInFolder(built.folder, scan)) {
        built.failure = *writer + NothingSaved;
        return built;
    }

    QByteArray text = headerLine(name) + versionLine();
    for (const ScannedLink &link : scan.links)
        text += linkLine(link.path, link.target);
    for (const ScannedOther &other : scan.others)
        text += skippedLine(other.path, other.kind);
    for (const ScannedFolder &folder : scan.folders)
        if (folder.empty)
            text += emptyFolderLine(folder.path);
    for (std::size_t i = 0; i < scan.files.size(); ++i)
        text += fileLine(outcome.results[i].sha256, scan.files[i].path);
    built.text = text;
    built.files = scan.files.size();
    built.bytes = scan.bytes();
    return built;
}

int FolderCheck::count(Finding finding) const
{
    return int(std::count_if(findings.begin(), findings.end(),
                             [finding](const FileFinding &f) { return f.finding == finding; }));
}

bool findingLess(const FileFinding &a, const FileFinding &b)
{
    if (a.finding != b.finding)
        return a.finding < b.finding;
    return pathLess(a.path, b.path);
}

namespace {

// What the scan found at one path.
struct Found
{
    enum Kind { File, Link, Skipped, EmptyFolder, Folder } kind;
    const BatchFile *file = nullptr;
    QByteArray target; // of a link
    QString skippedKind;
};

QHash<QByteArray, Found> foundIn(const Scan &scan)
{
    QHash<QByteArray, Found> found;
    for (const BatchFile &file : scan.files)
        found.insert(file.path, {Found::File, &file, {}, {}});
    for (const ScannedLink &link : scan.links)
        found.insert(link.path, {Found::Link, nullptr, link.target, {}});
    for (const ScannedOther &other : scan.others)
        found.insert(other.path, {Found::Skipped, nullptr, {}, other.kind});
    for (const ScannedFolder &folder : scan.folders)
        found.insert(folder.path, {folder.empty ? Found::EmptyFolder : Found::Folder, nullptr, {}, {}});
    return found;
}

// The path and target of a listed link: where " -> " is ambiguous, the
// reading whose path the scan found as a link, else one it found at all.
std::pair<QByteArray, QByteArray> linkOf(const LinkEntry &entry, const QHash<QByteArray, Found> &found)
{
    const std::vector<std::pair<QByteArray, QByteArray>> splits = entry.splits();
    for (const auto &split : splits)
        if (const auto it = found.constFind(split.first); it != found.cend() && it->kind == Found::Link)
            return split;
    for (const auto &split : splits)
        if (found.contains(split.first))
            return split;
    return splits.front();
}

} // namespace

FolderCheck verify(const Listing &listing, const QByteArray &folderPath, const RunOptions &options)
{
    FolderCheck check;
    check.folder = cleanFolderPath(folderPath);
    check.listed = listing.files.size();
    const Scan scan = scanFolder(check.folder, options.cancel);
    if (scan.cancelled) {
        check.cancelled = true;
        return check;
    }
    if (scan.failed) {
        check.failure = scanFailureText(check.folder, scan);
        return check;
    }

    // Everything is compared with what the scan saw, by path: nothing listed
    // is looked up again under the folder, where a link in its path could
    // lead outside it.
    const QHash<QByteArray, Found> found = foundIn(scan);
    QHash<QByteArray, Found::Kind> listed; // what the listing has at each path
    QSet<QByteArray> listedFolders;        // every folder above a listed entry
    const auto list = [&](const QByteArray &path, Found::Kind kind) {
        listed.insert(path, kind);
        for (qsizetype slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1))
            listedFolders.insert(path.left(slash));
    };
    const auto add = [&](Finding finding, const QByteArray &path, const QByteArray &detail = {}) {
        check.findings.push_back({finding, path, detail});
    };
    const auto at = [&](const QByteArray &path) -> const Found * {
        const auto it = found.constFind(path);
        return it == found.cend() ? nullptr : &*it;
    };

    std::vector<BatchFile> toRead;
    std::vector<const Entry *> read;
    for (const Entry &entry : listing.files) {
        list(entry.path, Found::File);
        const Found *now = at(entry.path);
        if (!now)
            add(Finding::Missing, entry.path);
        else if (now->kind == Found::Link)
            add(Finding::IsLink, entry.path, "-> " + now->target);
        else if (now->kind != Found::File)
            add(Finding::Changed, entry.path);
        else {
            toRead.push_back(*now->file);
            read.push_back(&entry);
        }
    }
    for (const LinkEntry &entry : listing.links) {
        const auto [path, target] = linkOf(entry, found);
        list(path, Found::Link);
        const Found *now = at(path);
        if (!now || now->kind != Found::Link)
            add(Finding::LinkMissing, path, "-> " + target);
        else if (now->target != target)
            add(Finding::LinkRetargeted, path, QStringLiteral("jetzt -> ").toUtf8() + now->target);
    }
    for (const SkippedEntry &entry : listing.skipped) {
        list(entry.path, Found::Skipped);
        const Found *now = at(entry.path);
        if (!now || now->kind != Found::Skipped)
            add(Finding::SkippedMissing, entry.path, entry.kind.toUtf8());
        else if (now->skippedKind != entry.kind)
            add(Finding::SkippedChanged, entry.path,
                QStringLiteral("%1, jetzt %2").arg(entry.kind, now->skippedKind).toUtf8());
    }
    if (listing.recordsEmptyFolders) {
        for (const QByteArray &path : listing.emptyFolders) {
            list(path, Found::EmptyFolder);
            const Found *now = at(path);
            if (now && now->kind == Found::Link)
                add(Finding::IsLink, path, "-> " + now->target);
            else if (!now || (now->kind != Found::EmptyFolder && now->kind != Found::Folder))
                add(Finding::EmptyFolderMissing, path);
        }
    }

    // What the scan saw that the listing does not hold as that kind.
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const QByteArray &path = it.key();
        const auto was = listed.constFind(path);
        const bool listedAs = was != listed.cend();
        switch (it->kind) {
        case Found::File:
            if (!listedAs || *was != Found::File)
                add(Finding::New, path);
            break;
        case Found::Link:
            if (listedAs && *was == Found::Link)
                break;
            if (listedAs && (*was == Found::File || *was == Found::EmptyFolder))
                break; // reported as IsLink above
            add(listedFolders.contains(path) ? Finding::IsLink : Finding::LinkNew, path, "-> " + it->target);
            break;
        case Found::Skipped:
            if (!listedAs || (*was != Found::Skipped && *was != Found::File))
                add(Finding::SkippedNew, path, it->skippedKind.toUtf8());
            break;
        case Found::EmptyFolder:
            if (listing.recordsEmptyFolders && !listedFolders.contains(path)
                && (!listedAs || (*was != Found::EmptyFolder && *was != Found::File)))
                add(Finding::EmptyFolderNew, path);
            break;
        case Found::Folder:
            break;
        }
    }

    const BatchOutcome outcome = sha256OfFiles(scan.folder.fd(), toRead, batchOptions(options));
    if (outcome.cancelled) {
        check.cancelled = true;
        check.findings.clear();
        return check;
    }
    for (std::size_t i = 0; i < toRead.size(); ++i) {
        const BatchResult &result = outcome.results[i];
        switch (result.status) {
        case BatchStatus::Ok:
            if (result.sha256 != read[i]->sha256)
                add(Finding::Changed, toRead[i].path);
            break;
        case BatchStatus::Changed:
            add(Finding::Changed, toRead[i].path);
            break;
        case BatchStatus::CannotOpen:
            add(result.error == ENOENT ? Finding::Missing : Finding::Unreadable, toRead[i].path);
            break;
        case BatchStatus::ReadError:
        case BatchStatus::NotRead:
            add(Finding::Unreadable, toRead[i].path);
            break;
        }
    }
    std::sort(check.findings.begin(), check.findings.end(), findingLess);
    return check;
}

QString notTrustedText()
{
    return QStringLiteral("Die Liste der Prüfsummen wurde verändert. Ihren Einträgen wird nicht vertraut; die Dateien "
                          "des Ordners wurden nicht geprüft.");
}

QString findingText(Finding finding)
{
    switch (finding) {
    case Finding::Changed:
        return QStringLiteral("verändert");
    case Finding::Missing:
        return QStringLiteral("fehlt");
    case Finding::New:
        return QStringLiteral("neu");
    case Finding::Unreadable:
        return QStringLiteral("nicht lesbar");
    case Finding::LinkRetargeted:
        return QStringLiteral("Verknüpfung mit anderem Ziel");
    case Finding::LinkMissing:
        return QStringLiteral("Verknüpfung fehlt");
    case Finding::LinkNew:
        return QStringLiteral("Verknüpfung neu");
    case Finding::SkippedChanged:
        return QStringLiteral("übersprungener Eintrag anderer Art");
    case Finding::SkippedMissing:
        return QStringLiteral("übersprungener Eintrag fehlt");
    case Finding::SkippedNew:
        return QStringLiteral("übersprungener Eintrag neu");
    case Finding::EmptyFolderMissing:
        return QStringLiteral("leerer Ordner fehlt");
    case Finding::EmptyFolderNew:
        return QStringLiteral("leerer Ordner neu");
    case Finding::IsLink:
        break;
    }
    return QStringLiteral("ist eine Verknüpfung");
}

QByteArray findingLine(const FileFinding &finding)
{
    // An empty path stands for the folder itself.
    QByteArray line = (finding.path.isEmpty() ? QByteArray(".") : "./" + finding.path) + ": "
        + findingText(finding.finding).toUtf8();
    if (!finding.detail.isEmpty())
        line += " (" + finding.detail + ")";
    return Terminal::line(line);
}

QString countsText(const FolderCheck &check)
{
    QString text = QStringLiteral("%1 in der Liste; verändert: %2, fehlen: %3, neu: %4, nicht lesbar: %5")
                       .arg(check.listed == 1 ? QStringLiteral("1 Datei") : QStringLiteral("%1 Dateien").arg(check.listed))
                       .arg(check.count(Finding::Changed))
                       .arg(check.count(Finding::Missing))
                       .arg(check.count(Finding::New))
                       .arg(check.count(Finding::Unreadable));
    const qsizetype others = qsizetype(check.findings.size()) - check.count(Finding::Changed)
        - check.count(Finding::Missing) - check.count(Finding::New) - check.count(Finding::Unreadable);
    if (others > 0)
        text += QStringLiteral(", weitere Unterschiede: %1").arg(others);
    return text;
}

QString outcomeText(bool unchanged)
{
    return unchanged ? QStringLiteral("Der Ordner ist unverändert.")
                     : QStringLiteral("Der Ordner stimmt NICHT mit dem Beleg überein!");
}

} // namespace Manifest
