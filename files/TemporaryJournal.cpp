#include "files/TemporaryJournal.h"

#include "files/DurableSave.h"
#include "files/FileOps.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace FileOps::TemporaryJournal {

namespace {

constexpr char Magic[] = "belegwerk-temporary 1";

// A mounted file system as /proc/self/mountinfo shows it.
struct Mount
{
    dev_t device = 0;
    QByteArray root;       // the folder of the file system mounted here
    QByteArray mountPoint; // where
    QByteArray type;
    QByteArray source;
};

// mountinfo writes a space, tab, line feed and backslash as \ooo.
QByteArray unescaped(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

QList<Mount> mounts()
{
    QList<Mount> list;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 6 || dash + 2 >= fields.size())
            continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        if (numbers.size() != 2)
            continue;
        list.append({makedev(numbers[0].toUInt(), numbers[1].toUInt()), unescaped(fields[3]), unescaped(fields[4]),
                     fields[dash + 1], unescaped(fields[dash + 2])});
    }
    return list;
}

QByteArray realPath(const QByteArray &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) ? QByteArray(resolved) : QByteArray();
}

// A name of the file system that stays when it is unplugged and plugged in
// again: its UUID from /dev/disk/by-uuid, else its type and source.
class FileSystemNames
{
public:
    QByteArray of(const Mount &mount)
    {
        if (m_uuids.isEmpty()) {
            const QDir byUuid(QStringLiteral("/dev/disk/by-uuid"));
            for (const QString &uuid : byUuid.entryList(QDir::System | QDir::NoDotAndDotDot))
                m_uuids.insert(realPath(QFile::encodeName(byUuid.filePath(uuid))), uuid.toUtf8());
            m_uuids.insert(QByteArray(), QByteArray()); // read once
        }
        const QByteArray device = mount.source.startsWith('/') ? realPath(mount.source) : QByteArray();
        if (const QByteArray uuid = m_uuids.value(device); !device.isEmpty() && !uuid.isEmpty())
            return "uuid " + uuid;
        return "source " + mount.type + ' ' + mount.source.toPercentEncoding();
    }

private:
    QHash<QByteArray, QByteArray> m_uuids; // device path -> UUID
};

// The path of file below the root of its file system, and its mount.
bool placeOf(const QByteArray &path, Mount *found, QByteArray *below)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = realPath(slash <= 0 ? QByteArrayLiteral("/") : path.left(slash));
    struct stat st {};
    if (folder.isEmpty() || ::stat(folder.constData(), &st) != 0)
        return false;
    qsizetype best = -1;
    for (const Mount &mount : mounts()) {
        const QByteArray &point = mount.mountPoint;
        const bool under = folder == point || point == "/" || folder.startsWith(point + '/');
        if (mount.device == st.st_dev && under && point.size() > best) {
            best = point.size();
            *found = mount;
        }
    }
    if (best < 0)
        return false;
    const QByteArray rest = found->mountPoint == "/" ? folder : folder.mid(found->mountPoint.size());
    QByteArray root = found->root == "/" ? QByteArray() : found->root;
    *below = root + (rest.startsWith('/') ? rest : '/' + rest);
    if (!below->endsWith('/'))
        *below += '/';
    *below += path.mid(slash + 1);
    return true;
}

// The start time of a process (in clock ticks after boot), or empty when it
// is gone: with its id, it names one process, however ids are reused.
QByteArray startTimeOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, the start time field 22.
    return fields.size() > 19 ? fields[19] : QByteArray();
}

struct Entry
{
    QByteArray fileSystem;
    QByteArray below;
    qint64 pid = 0;
    QByteArray started;
};

bool parse(const QByteArray &text, Entry *entry)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 5 || lines[0] != Magic)
        return false;
    QHash<QByteArray, QByteArray> values;
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            values.insert(line.left(space), line.mid(space + 1));
    }
    entry->fileSystem = QByteArray::fromPercentEncoding(values.value("filesystem"));
    entry->below = QByteArray::fromPercentEncoding(values.value("path"));
    bool ok = false;
    entry->pid = values.value("pid").toLongLong(&ok);
    entry->started = values.value("started");
    return ok && !entry->fileSystem.isEmpty() && entry->below.startsWith('/');
}

QByteArray ensureFolder()
{
    const QByteArray path = folder();
    if (path.isEmpty())
        return {};
    if (!QDir().mkpath(QFile::decodeName(path)))
        return {};
    ::chmod(path.constData(), 0700);
    return path;
}

// Removes the file under its journalled name if it is one of ours; true
// when it is gone now.
bool removeLeftover(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && ::unlink(path.constData()) == 0;
}

} // namespace

QByteArray folder()
{
    const QByteArray base = userBaseFolder("XDG_STATE_HOME", ".local/state");
    return base.isEmpty() ? QByteArray() : base + "/belegwerk/temporaries";
}

bool isTemporaryName(const QByteArray &name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\.belegwerk-[0-9a-f]{8}$"));
    return pattern.match(QString::fromLatin1(name)).hasMatch();
}

QByteArray record(const QByteArray &temporaryPath)
{
    Mount mount;
    QByteArray below;
    const QByteArray journal = ensureFolder();
    if (journal.isEmpty() || !placeOf(temporaryPath, &mount, &below))
        return {};
    const qint64 pid = ::getpid();
    const QByteArray text = QByteArray(Magic) + "\nfilesystem " + FileSystemNames().of(mount).toPercentEncoding()
        + "\npath " + below.toPercentEncoding("/") + "\npid " + QByteArray::number(pid) + "\nstarted "
        + startTimeOf(pid) + '\n';
    const QByteArray entry = journal + '/' + temporaryPath.mid(temporaryPath.lastIndexOf('-') + 1) + '-'
        + QByteArray::number(pid);
    const QString path = QFile::decodeName(entry);
    PendingFile file(path, text.size(), PendingUse::JournalEntry);
    if (!file.write(text.constData(), text.size()) || !saveDurably(path, file, IfExists::Fail).isEmpty())
        return {};
    return entry;
}

void drop(const QByteArray &entry)
{
    if (entry.isEmpty())
        return;
    ::unlink(entry.constData());
    const int fd = ::open(entry.left(entry.lastIndexOf('/')).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QStringList cleanUp()
{
    QStringList removed;
    const QByteArray journal = folder();
    const QDir dir(QFile::decodeName(journal));
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (names.isEmpty())
        return removed;
    const QList<Mount> mounted = mounts();
    FileSystemNames fileSystems;
    QList<QByteArray> mountedNames;
    for (const Mount &mount : mounted)
        mountedNames << fileSystems.of(mount);

    for (const QString &name : names) {
        const QByteArray entryPath = journal + '/' + QFile::encodeName(name);
        QFile file(QFile::decodeName(entryPath));
        Entry entry;
        // A name that is not an entry (a temporary file of the journal's own
        // save) is left alone.
        if (!file.open(QIODevice::ReadOnly) || !parse(file.read(4096), &entry))
            continue;
        // A writer still at work keeps its file.
        if (!entry.started.isEmpty() && startTimeOf(entry.pid) == entry.started)
            continue;
        const QByteArray leaf = entry.below.mid(entry.below.lastIndexOf('/') + 1);
        if (!isTemporaryName(leaf)) {
            drop(entryPath);
            continue;
        }
        bool seen = false;
        for (qsizetype i = 0; i < mounted.size(); ++i) {
            if (mountedNames[i] != entry.fileSystem)
                continue;
            const Mount &mount = mounted[i];
            const QByteArray root = mount.root == "/" ? QByteArray() : mount.root;
            if (!entry.below.startsWith(root + '/'))
                continue;
            seen = true;
            const QByteArray point = mount.mountPoint == "/" ? QByteArray() : mount.mountPoint;
            const QByteArray path = point + entry.below.mid(root.size());
            if (removeLeftover(path) && !removed.contains(QFile::decodeName(path)))
                removed << QFile::decodeName(path);
        }
        // Kept for the next mount of a file system not here now.
        if (seen)
            drop(entryPath);
    }
    return removed;
}

QString cleanUpLine(const QStringList &removed)
{
    if (removed.isEmpty())
        return {};
    return (removed.size() == 1 ? QStringLiteral("Übrig gebliebene Zwischendatei eines abgebrochenen Laufs entfernt: ")
                                : QStringLiteral("Übrig gebliebene Zwischendateien eines abgebrochenen Laufs entfernt: "))
        + removed.join(QStringLiteral(", "));
}

// --- Watching the mounts ------------------------------------------------------------------

MountWatch::MountWatch(QObject *parent) : QObject(parent)
{
    // The kernel marks /proc/self/mountinfo exceptional whenever the mount
    // table changes.
    m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // Read to the end, so that the next change is signalled anew.
        char buffer[4096];
        ::lseek(m_fd, 0, SEEK_SET);
        while (::read(m_fd, buffer, sizeof buffer) > 0) {
        }
        if (const QStringList paths = cleanUp(); !paths.isEmpty())
            emit removed(paths);
    });
}

MountWatch::~MountWatch()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace FileOps::TemporaryJournal
