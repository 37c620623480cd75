#include "timestamp/TimeStampSettings.h"

#include <QFileInfo>
#include <QSettings>

#include <utility>
#include <vector>

namespace TimeStamp {

namespace {

const QString Group = QStringLiteral("timestamp");
const QString AuthorityKey = QStringLiteral("authority");
const QString CaFileKey = QStringLiteral("caFile");
const QString CaFilesArray = QStringLiteral("caFiles");

QSettings userSettings()
{
    return QSettings(SettingsOrganization, SettingsApplication);
}

using Remembered = std::vector<std::pair<QString, QString>>; // authority, CA file

Remembered readRemembered(QSettings &settings)
{
    Remembered entries;
    const int count = settings.beginReadArray(CaFilesArray);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        entries.emplace_back(settings.value(AuthorityKey).toString(), settings.value(CaFileKey).toString());
    }
    settings.endArray();
    return entries;
}

} // namespace

QUrl lastAuthority()
{
    QSettings settings = userSettings();
    return QUrl(settings.value(Group + '/' + AuthorityKey).toString());
}

QString lastCaFile()
{
    QSettings settings = userSettings();
    return settings.value(Group + '/' + CaFileKey).toString();
}

QStringList rememberedCaFiles()
{
    QSettings settings = userSettings();
    settings.beginGroup(Group);
    QStringList files;
    for (const auto &[authority, file] : readRemembered(settings))
        if (!file.isEmpty() && !files.contains(file))
            files << file;
    return files;
}

void remember(const QUrl &authority, const QString &caFile)
{
    const QString address = authority.toString();
    const QString absolute = caFile.isEmpty() ? QString() : QFileInfo(caFile).absoluteFilePath();
    QSettings settings = userSettings();
    settings.beginGroup(Group);
    settings.setValue(AuthorityKey, address);
    settings.setValue(CaFileKey, absolute);
    if (absolute.isEmpty())
        return;

    Remembered entries = readRemembered(settings);
    std::erase_if(entries, [&](const auto &entry) { return entry.first == address; });
    entries.insert(entries.begin(), {address, absolute});
    settings.beginWriteArray(CaFilesArray, static_cast<int>(entries.size()));
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(AuthorityKey, entries[i].first);
        settings.setValue(CaFileKey, entries[i].second);
    }
    settings.endArray();
}

} // namespace TimeStamp
