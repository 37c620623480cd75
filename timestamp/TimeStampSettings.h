// What the user's time-stamp requests leave behind for the next one: the
// last authority and CA file (to prefill a dialog) and, for each authority,
// the CA file that confirmed its stamps, which later checks trust. The
// window and belegwerk-digest share these settings.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace TimeStamp {

// The settings file: QSettings("Belegwerk", "Belegwerk"), i.e.
// ~/.config/Belegwerk/Belegwerk.conf, group "timestamp".
inline const QString SettingsOrganization = QStringLiteral("Belegwerk");
inline const QString SettingsApplication = QStringLiteral("Belegwerk");

QUrl lastAuthority();
QString lastCaFile();

// The CA files remembered for all authorities, most recently used first.
QStringList rememberedCaFiles();

// Records authority and caFile as the last values; a non-empty caFile (the
// one that confirmed a stamp of this authority) is also remembered for that
// authority (as an absolute path), replacing the one remembered for it
// before.
void remember(const QUrl &authority, const QString &caFile);

} // namespace TimeStamp
