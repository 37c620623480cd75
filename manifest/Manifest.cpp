#include "manifest/Manifest.h"

#include "files/FileOps.h"
#include "files/SystemReasons.h"
#include "files/WriterDetection.h"
#include "manifest/FolderScan.h"
#include "terminal/TerminalText.h"

#include <QFile>
#include <QList>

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

Built build(const QByteArray &folderPath, const RunOptions &options)
{
    Built built;
    built.folder = cleanFolderPath(folderPath);
    built.path = built.folder + QByteArray(Suffix.data(), Suffix.size());
    const QByteArray name = built.folder.mid(built.folder.lastIndexOf('/') + 1);
    if (name.isEmpty()) {
        built.failure = QStringLiteral("Für das Wurzelverzeichnis „/“ kann keine Liste der Prüfsummen erstellt werden: "
                                       "sie wird neben ihrem Ordner gespeichert.");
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

    QByteArray text = headerLine(name);
    for (const ScannedLink &link : scan.links)
        text += linkLine(link.path, link.target);
    for (const ScannedOther &other : scan.others)
        text += skippedLine(other.path, other.kind);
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

    // Both lists are sorted by path: one walk through them side by side.
    std::vector<BatchFile> toRead;
    std::vector<const Entry *> listed;
    auto found = scan.files.begin();
    for (const Entry &entry : listing.files) {
        for (; found != scan.files.end() && pathLess(found->path, entry.path); ++found)
            check.findings.push_back({Finding::New, found->path});
        if (found != scan.files.end() && found->path == entry.path) {
            toRead.push_back(*found++);
            listed.push_back(&entry);
            continue;
        }
        // Not a regular file there: gone, or something else in its place.
        struct stat st {};
        const bool there = ::fstatat(scan.folder.fd(), entry.path.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        const bool gone = !there && (errno == ENOENT || errno == ENOTDIR);
        check.findings.push_back({gone ? Finding::Missing : there ? Finding::Changed : Finding::Unreadable, entry.path});
    }
    for (; found != scan.files.end(); ++found)
        check.findings.push_back({Finding::New, found->path});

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
            if (result.sha256 != listed[i]->sha256)
                check.findings.push_back({Finding::Changed, toRead[i].path});
            break;
        case BatchStatus::Changed:
            check.findings.push_back({Finding::Changed, toRead[i].path});
            break;
        case BatchStatus::CannotOpen:
            check.findings.push_back(
                {result.error == ENOENT ? Finding::Missing : Finding::Unreadable, toRead[i].path});
            break;
        case BatchStatus::ReadError:
        case BatchStatus::NotRead:
            check.findings.push_back({Finding::Unreadable, toRead[i].path});
            break;
        }
    }
    std::sort(check.findings.begin(), check.findings.end(),
              [](const FileFinding &a, const FileFinding &b) { return pathLess(a.path, b.path); });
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
        break;
    }
    return QStringLiteral("nicht lesbar");
}

QByteArray findingLine(const FileFinding &finding)
{
    return Terminal::line("./" + finding.path + ": " + findingText(finding.finding).toUtf8());
}

QString countsText(const FolderCheck &check)
{
    return QStringLiteral("%1 in der Liste; verändert: %2, fehlen: %3, neu: %4, nicht lesbar: %5")
        .arg(check.listed == 1 ? QStringLiteral("1 Datei") : QStringLiteral("%1 Dateien").arg(check.listed))
        .arg(check.count(Finding::Changed))
        .arg(check.count(Finding::Missing))
        .arg(check.count(Finding::New))
        .arg(check.count(Finding::Unreadable));
}

QString outcomeText(bool unchanged)
{
    return unchanged ? QStringLiteral("Der Ordner ist unverändert.")
                     : QStringLiteral("Der Ordner stimmt NICHT mit dem Beleg überein!");
}

} // namespace Manifest
