#include "manifest/ManifestFormat.h"

#include <QList>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace Manifest {

namespace {

constexpr int HexDigits = 64;

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A relative path as a manifest may list it: no empty, "." or ".." element.
bool plainRelativePath(const QByteArray &path)
{
    if (path.isEmpty())
        return false;
    for (const QByteArray &element : path.split('/'))
        if (element.isEmpty() || element == "." || element == "..")
            return false;
    return true;
}

// The entry a comment line records, into listing; false for a line that
// records an entry but is damaged. Other comment lines are skipped, as
// sha256sum skips them.
bool commentLine(const QByteArray &line, qsizetype lineNumber, Listing &listing)
{
    static const QByteArray Link = QStringLiteral("# Verknüpfung: ./").toUtf8();
    static const QByteArray Skipped = QStringLiteral("# Übersprungen (").toUtf8();
    static const QByteArray Empty("# Leerer Ordner: ./");
    if (lineNumber == 2 && line + '\n' == versionLine()) {
        listing.recordsEmptyFolders = true;
        return true;
    }
    if (line.startsWith(Link)) {
        const std::optional<QByteArray> rest = unescaped(line.mid(Link.size()));
        if (!rest || !rest->contains(" -> "))
            return false;
        listing.links.push_back({*rest});
        return true;
    }
    if (line.startsWith(Skipped)) {
        const qsizetype end = line.indexOf("): ./", Skipped.size());
        const std::optional<QByteArray> path = end < 0 ? std::nullopt : unescaped(line.mid(end + 5));
        if (!path || !plainRelativePath(*path))
            return false;
        listing.skipped.push_back({*path, QString::fromUtf8(line.mid(Skipped.size(), end - Skipped.size()))});
        return true;
    }
    if (line.startsWith(Empty)) {
        const std::optional<QByteArray> path = unescaped(line.mid(Empty.size()));
        if (!path || !plainRelativePath(*path))
            return false;
        listing.emptyFolders.push_back(*path);
        return true;
    }
    return true;
}

} // namespace

QByteArray versionLine()
{
    return QByteArrayLiteral("# Fassung: 2\n");
}

QByteArray emptyFolderLine(const QByteArray &path)
{
    return QByteArrayLiteral("# Leerer Ordner: ./") + escaped(path) + '\n';
}

std::vector<std::pair<QByteArray, QByteArray>> LinkEntry::splits() const
{
    static const QByteArray Arrow(" -> ");
    std::vector<std::pair<QByteArray, QByteArray>> out;
    for (qsizetype at = pathAndTarget.indexOf(Arrow); at >= 0; at = pathAndTarget.indexOf(Arrow, at + 1))
        out.emplace_back(pathAndTarget.left(at), pathAndTarget.mid(at + Arrow.size()));
    return out;
}

QByteArray headerPrefix()
{
    return QStringLiteral("# Prüfsummenliste von Belegwerk für den Ordner: ").toUtf8();
}

QByteArray headerLine(const QByteArray &name)
{
    return headerPrefix() + escaped(name) + '\n';
}

std::optional<QByteArray> folderNameOf(const QByteArray &text)
{
    const QByteArray prefix = headerPrefix();
    const qsizetype end = text.indexOf('\n');
    if (end < 0 || !text.startsWith(prefix))
        return std::nullopt;
    const std::optional<QByteArray> name = unescaped(text.mid(prefix.size(), end - prefix.size()));
    if (!name || name->isEmpty() || name->contains('/') || *name == "." || *name == "..")
        return std::nullopt;
    return name;
}

QByteArray escaped(const QByteArray &name, bool *wasEscaped)
{
    QByteArray out;
    out.reserve(name.size());
    bool any = false;
    for (const char c : name) {
        switch (c) {
        case '\\':
            out += "\\\\";
            any = true;
            break;
        case '\n':
            out += "\\n";
            any = true;
            break;
        case '\r':
            out += "\\r";
            any = true;
            break;
        default:
            out += c;
        }
    }
    if (wasEscaped)
        *wasEscaped = any;
    return out;
}

std::optional<QByteArray> unescaped(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

QByteArray fileLine(const QByteArray &sha256, const QByteArray &path)
{
    bool wasEscaped = false;
    const QByteArray name = escaped(path, &wasEscaped);
    return (wasEscaped ? QByteArray("\\") : QByteArray()) + sha256.toHex() + "  ./" + name + '\n';
}

QByteArray linkLine(const QByteArray &path, const QByteArray &target)
{
    return QStringLiteral("# Verknüpfung: ./").toUtf8() + escaped(path) + " -> " + escaped(target) + '\n';
}

QByteArray skippedLine(const QByteArray &path, const QString &kind)
{
    return QStringLiteral("# Übersprungen (%1): ./").arg(kind).toUtf8() + escaped(path) + '\n';
}

bool pathLess(const QByteArray &a, const QByteArray &b)
{
    const int common = std::memcmp(a.constData(), b.constData(), std::size_t(std::min(a.size(), b.size())));
    return common != 0 ? common < 0 : a.size() < b.size();
}

std::optional<Listing> parse(const QByteArray &text, QString *problem)
{
    const auto refuse = [&](const QString &why) -> std::optional<Listing> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    Listing listing;
    const std::optional<QByteArray> name = folderNameOf(text);
    if (!name)
        return refuse(QStringLiteral("Die erste Zeile nennt nicht den Ordner einer Prüfsummenliste von Belegwerk."));
    listing.folderName = *name;
    if (!text.endsWith('\n'))
        return refuse(QStringLiteral("Die letzte Zeile endet nicht mit einem Zeilenumbruch."));

    QSet<QByteArray> seen;
    qsizetype lineNumber = 0;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype end = text.indexOf('\n', at);
        const QByteArray line = text.mid(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (line.startsWith('#')) {
            if (!commentLine(line, lineNumber, listing))
                return refuse(QStringLiteral("Zeile %1 ist keine Zeile einer Prüfsummenliste.").arg(lineNumber));
            continue;
        }
        const QString bad = QStringLiteral("Zeile %1 ist keine Zeile einer Prüfsummenliste.").arg(lineNumber);
        const bool prefixed = line.startsWith('\\');
        const QByteArray rest = prefixed ? line.mid(1) : line;
        if (rest.size() < HexDigits + 4 || !std::all_of(rest.begin(), rest.begin() + HexDigits, isLowerHex)
            || rest.mid(HexDigits, 4) != "  ./")
            return refuse(bad);
        const QByteArray raw = rest.mid(HexDigits + 4);
        const std::optional<QByteArray> path = prefixed ? unescaped(raw) : std::optional<QByteArray>(raw);
        if (!path || !plainRelativePath(*path))
            return refuse(bad);
        if (seen.contains(*path))
            return refuse(QStringLiteral("Zeile %1 nennt eine Datei ein zweites Mal.").arg(lineNumber));
        seen.insert(*path);
        listing.files.push_back({*path, QByteArray::fromHex(rest.left(HexDigits))});
    }
    std::sort(listing.files.begin(), listing.files.end(),
              [](const Entry &a, const Entry &b) { return pathLess(a.path, b.path); });
    return listing;
}

} // namespace Manifest
