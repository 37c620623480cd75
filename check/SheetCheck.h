// The check of a sheet against its file, in one place for the check window
// and for belegwerk-digest --check: read the sheet (a saved ____.txt, or the
// QR code on a scan or photo of its printed page), find the file it attests,
// read the file's digests, compare them row by row, check a time stamp kept
// beside the file, and come to one verdict. When the file is a folder's
// manifest and matches its sheet, every file it lists is checked too, and
// every file in the folder that it does not list is found. Showing the
// report and asking the user are the caller's; they reach the check as
// callbacks.
#pragma once

#include "check/PrintedText.h"
#include "digest/engine/FileDigests.h"
#include "manifest/Manifest.h"
#include "sheet/Sheet.h"
#include "timestamp/TimeStampCheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace Check {

// Where the values to check come from, named by the file system's bytes: a
// saved sheet, or a scan or photo of the printed page (PNG, JPEG, TIFF or
// PDF, told apart by their first bytes), whose values come from its QR code.
struct Source
{
    QByteArray sheetPath;
    // The attested file, when the caller names it; otherwise it is looked
    // for beside the sheet: under the sheet's name without the suffix, or,
    // for a scan, under the name in the code.
    QByteArray file = {};
    // For a folder's manifest: the folder to check, when the caller names it
    // (a moved or renamed folder); otherwise it is looked for beside the
    // manifest under the name in its first line.
    QByteArray folder = {};
};

// Said wherever a report's values came from the code on a printed page.
inline constexpr QLatin1String FromCode("Werte aus dem Code des Ausdrucks");
// Said where the printed rows of a scan agree with its code.
inline const QString TextAgrees = QStringLiteral("Gedruckter Text und Code stimmen überein");
// Said where the user compared the ends of the values with the paper.
inline const QString TextConfirmed =
    QStringLiteral("Gedruckter Text nicht lesbar; Anfang und Ende der Prüfsummen mit dem Ausdruck verglichen");
// The refusal when code and text disagree.
QString codeNotTextText();

enum class Overall {
    Unchanged, // all five digests match, a stamp beside the file is not UNGÜLTIG, and
               // for a manifest every file of its folder matches it
    Differs,   // a digest differs or is missing on the sheet, the stamp is UNGÜLTIG,
               // or a file of the manifest's folder is changed, missing, new or unreadable
    Failed,    // no verdict: see Report::reason
    CodeNotText, // a scan whose printed rows disagree with its code (or the user
                 // said so): refused whatever the file says, which is not read
    CodeOnly,  // a scan whose code the file matches, but whose printed rows could
               // not be read and no one compared them with the paper
};

struct Report
{
    QByteArray sheetPath;
    std::optional<Sheet::Content> sheet; // once the sheet was read
    bool fromCode = false;               // the sheet is a scan: its values came from the code
    std::optional<TextCheck> printed;    // a scan's printed rows against its code
    bool printedConfirmed = false;       // unreadable rows, compared by the user, agree
    QByteArray file;                     // the file that was read, once known
    quint64 fileSize = 0;                // of that read
    QDateTime fileModified;              // after that read
    std::optional<Sheet::Check> rows;    // once the file was read
    std::optional<TimeStamp::Verdict> stamp; // when a stamp lies beside the file
    // The file read starts with a manifest's header. Its folder is checked
    // only when the manifest matches the sheet: a changed manifest's list is
    // not trusted.
    bool manifest = false;
    // Once the folder was checked; its folder is the one actually read. A
    // link found in the folder's place beside the manifest, with no other
    // folder chosen, is its one finding (IsLink, with an empty path).
    std::optional<Manifest::FolderCheck> folder;
    // The manifest's folder was not beside it, and no other was chosen.
    bool folderNotFound = false;
    Overall overall = Overall::Failed;
    QString reason; // German, when Failed
    // Failed because the file the code names is not beside the scan and no
    // one could be asked for it (file is where it was looked for).
    bool notBesideScan = false;

    // The verdict in words: "Die Datei ist unverändert.", "Die Datei stimmt
    // NICHT mit dem Beleg überein!" or the one for an UNGÜLTIG stamp on an
    // unchanged file; for a manifest whose folder was checked "Der Ordner ist
    // unverändert." or "Der Ordner stimmt NICHT mit dem Beleg überein!";
    // codeNotTextText() for CodeNotText, "Die Datei ist unverändert (nur
    // Code; gedruckter Text nicht lesbar)." for CodeOnly; empty when Failed.
    QString outcomeText() const;
    // A manifest that does not match its sheet: its folder was not checked.
    bool manifestNotTrusted() const { return manifest && rows && !rows->unchanged; }
};

struct Callbacks
{
    // Reads the file's five digests (the window: under its modal wait).
    std::function<DigestOutcome(const QByteArray &file)> read;
    // Asked when the file is not beside the sheet (expected names where it
    // was looked for) or the sheet's name does not tell it (expected is
    // empty); gives the file the user chose, or nothing. Left empty where no
    // one can be asked: the file beside the sheet is then read as it is.
    std::function<QByteArray(const Report &sofar, const QByteArray &expected)> chooseFile;
    // Runs the reading of a scan, which takes a second or more, and returns
    // once it has ended (the window: on a worker under its modal wait);
    // calling cancel, from any thread, ends the reading at once. Left empty,
    // the work runs at once.
    std::function<void(const std::function<void()> &work, const std::function<void()> &cancel)> wait;
    // Asked when a scan's printed rows cannot be read (or not surely): the
    // user compares the code's values with the paper; true when they agree.
    // Left empty, the check goes on and comes to CodeOnly at best.
    std::function<bool(const Report &sofar)> comparePrinted;
    TimeStamp::TrustSources trust;
    // Checks the folder against a manifest that matched its sheet (the
    // window: on a worker thread under its modal wait). Left empty, the
    // check runs Manifest::verify itself.
    std::function<Manifest::FolderCheck(const Manifest::Listing &listing, const QByteArray &folder)> checkFolder;
    // Asked when a manifest's folder is not beside it (expected: where it
    // was looked for), or a link stands there; gives the folder the user
    // chose, or nothing. Left empty where no one can be asked.
    std::function<QByteArray(const Report &sofar, const QByteArray &expected)> chooseFolder;
};

Report run(const Source &source, const Callbacks &callbacks);

} // namespace Check
