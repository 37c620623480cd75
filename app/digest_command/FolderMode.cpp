// belegwerk-digest --ordner FOLDER: saves the manifest of FOLDER beside it
// and prints its five digests, as for a file.

#include "app/digest_command/Modes.h"
#include "app/digest_command/Options.h"
#include "app/digest_command/Output.h"
#include "files/DurableSave.h"
#include "files/FileOps.h"
#include "manifest/Manifest.h"

#include <QFile>

namespace DigestCommand {

namespace {

// Exit statuses of --ordner.
enum FolderStatus { ManifestSaved = 0, NoManifest = 1, ManifestRefused = 2 };

} // namespace

// Makes the folder's manifest and saves it beside the folder, never over an
// earlier one; then its five digests as for a file.
int makeManifest(const QByteArray &folder)
{
    const QByteArray clean = Manifest::cleanFolderPath(folder);
    if (QFile::encodeName(shown(clean)) != clean) {
        err(QStringLiteral("Der Name „%1“ ist kein gültiges UTF-8; eine Liste der Prüfsummen speichert "
                           "belegwerk-digest nur neben Ordnern, deren Name gültiges UTF-8 ist.")
                .arg(shown(clean)));
        return ManifestRefused;
    }
    const Manifest::Built built = Manifest::build(clean);
    if (!built.ok()) {
        err(built.failure);
        return NoManifest;
    }
    const QString path = shown(built.path);
    if (const QString failure = FileOps::saveDurably(path, built.text, FileOps::IfExists::Fail); !failure.isEmpty()) {
        err(QStringLiteral("Die Liste der Prüfsummen „%1“ wurde nicht gespeichert: %2").arg(path, failure));
        return NoManifest;
    }
    return printDigests({built.path}) == 0 ? ManifestSaved : NoManifest;
}

} // namespace DigestCommand
