// belegwerk-digest --ordner FOLDER [--ausgabe FILE]: saves the manifest of
// FOLDER beside it (or as FILE) and prints its five digests, as for a file.

#include "app/digest_command/Modes.h"
#include "app/digest_command/Options.h"
#include "app/digest_command/Output.h"
#include "files/DurableSave.h"
#include "files/FileOps.h"
#include "manifest/Manifest.h"
#include "terminal/TerminalText.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace DigestCommand {

namespace {

// Exit statuses of --ordner.
enum FolderStatus { ManifestSaved = 0, NoManifest = 1, ManifestRefused = 2 };

} // namespace

// Makes the folder's manifest and saves it beside the folder (or at output),
// never over an earlier one: beside a manifest that is there, the new one
// gets a date-stamped name, which is named. Where it is to be saved is
// checked before the folder is read. Then its five digests as for a file.
int makeManifest(const QByteArray &folder, const QByteArray &output)
{
    const QByteArray clean = Manifest::cleanFolderPath(folder);
    if (QFile::encodeName(shown(clean)) != clean) {
        err(QStringLiteral("Der Name „%1“ ist kein gültiges UTF-8; eine Liste der Prüfsummen speichert "
                           "belegwerk-digest nur neben Ordnern, deren Name gültiges UTF-8 ist.")
                .arg(shown(clean)));
        return ManifestRefused;
    }
    QByteArray target = output.isEmpty() ? Manifest::manifestPathFor(clean) : output;
    // A folder at the name is refused by the build, before the read.
    if (FileOps::nameTaken(target) && !QFileInfo(shown(target)).isDir()) {
        if (!output.isEmpty()) {
            err(QStringLiteral("„%1“ gibt es bereits; belegwerk-digest ersetzt keine Datei.").arg(shown(target)));
            return NoManifest;
        }
        target = Manifest::stampedPath(target, QDateTime::currentDateTime());
    }
    const Manifest::Built built = Manifest::build(clean, {}, target);
    if (!built.ok()) {
        err(built.placeRefused && output.isEmpty()
                ? built.failure + QStringLiteral(" Mit --ausgabe DATEI lässt sich ein anderer Ort wählen.")
                : built.failure);
        return NoManifest;
    }
    const QString path = shown(built.path);
    if (const QString failure = FileOps::saveDurably(path, built.text, FileOps::IfExists::Fail); !failure.isEmpty()) {
        err(QStringLiteral("Die Liste der Prüfsummen „%1“ wurde nicht gespeichert: %2").arg(path, failure));
        return NoManifest;
    }
    if (built.path != Manifest::manifestPathFor(clean))
        out(Terminal::line(QStringLiteral("Liste gespeichert als: ") + path) + "\n\n");
    return printDigests({built.path}) == 0 ? ManifestSaved : NoManifest;
}

} // namespace DigestCommand
