// The attestation sheet's format in one place: composing a sheet, reading
// one back, the name of its print file, the five digest rows with their
// labels and letter case, and the verdicts of a check against a file's
// digests now. Needs Qt Core only.
//
// A sheet is the first fixed block (lines ending in LF), the middle part
// (lines ending in CR LF: file name, date line, five digest rows of label,
// value and empty line) and the second fixed block (lines ending in LF).
#pragma once

#include "digest/engine/FileDigests.h"

#include <QByteArray>
#include <QDateTime>
#include <QLatin1String>
#include <QString>

#include <array>
#include <optional>

namespace Sheet {

// The print file's path is the attested file's whole path followed by this.
inline constexpr QLatin1String Suffix("____.txt");

// The print file of the file at filePath.
QString printPath(const QString &filePath);
// The attested file of the print file at sheetPath: the path without the
// suffix; nullopt when sheetPath does not end with it.
std::optional<QString> attestedPath(const QString &sheetPath);
// The same on a path as the file system's bytes, which need not be UTF-8.
std::optional<QByteArray> attestedPath(const QByteArray &sheetPath);

// Sheets are a few kilobytes; a larger text is not one of ours.
inline constexpr qsizetype MaxSize = 1 << 20;

// Lines of the middle part start with this indentation.
inline constexpr QLatin1String Indent("    ");
// The labels of the file name line and the date line, without indentation.
inline constexpr QLatin1String NameLabel("Dateiname : ");
inline constexpr QLatin1String StampLabel("Dieses Formular wurde generiert am  : ");

// The five digest texts as they stand on a sheet, in the sheet's order. An
// empty text is a digest that was missing when the sheet was made (its
// value line holds the indentation alone).
struct Digests
{
    QString md5, sha1, tiger, haval, sha256;

    friend bool operator==(const Digests &, const Digests &) = default;
};

enum class Letters { Lower, Upper };

// One digest row of the sheet.
struct Row
{
    QLatin1String name;           // "SHA256"
    QLatin1String label;          // "SHA256: ", without indentation; 8 characters
    QString Digests::*text;       // its text on a sheet
    QByteArray FileDigestSet::*digest; // its bytes from the digest engine
    int digits;                   // hexadecimal digits of its text
    Letters letters;              // letter case of its text
};

// The rows in the sheet's order: MD5, SHA-1, Tiger, HAVAL, SHA-256.
inline constexpr std::array<Row, 5> Rows{{
    {QLatin1String("MD5"), QLatin1String("MD5   : "), &Digests::md5, &FileDigestSet::md5, 32, Letters::Lower},
    {QLatin1String("SHA1"), QLatin1String("SHA1  : "), &Digests::sha1, &FileDigestSet::sha1, 40, Letters::Upper},
    {QLatin1String("Tiger"), QLatin1String("Tiger : "), &Digests::tiger, &FileDigestSet::tiger, 48, Letters::Upper},
    {QLatin1String("Haval"), QLatin1String("Haval : "), &Digests::haval, &FileDigestSet::haval, 64, Letters::Upper},
    {QLatin1String("SHA256"), QLatin1String("SHA256: "), &Digests::sha256, &FileDigestSet::sha256, 64, Letters::Upper},
}};

// The row's digest of digests as a sheet prints it: hexadecimal in the row's
// letter case.
QString textOf(const Row &row, const FileDigestSet &digests);
// All five digests as a sheet prints them.
Digests textsOf(const FileDigestSet &digests);

// The date line's value for a moment: "dd.MM.yyyy HH:mm:ss", whatever the
// user's locale.
QString stampOf(const QDateTime &moment);

// The sheet's bytes (UTF-8). topBlock and bottomBlock are the two fixed
// blocks as a memo holds them: their lines joined by LF, without a final
// line end; each of their lines ends with LF on the sheet.
QByteArray compose(const QString &name, const QDateTime &moment, const Digests &digests, const QString &topBlock,
                   const QString &bottomBlock);

// What varies from sheet to sheet, as read back from one.
struct Content
{
    QString name;  // the attested file's name
    QString stamp; // the date line's value, as on the sheet
    Digests digests;
    // The labels had lost their trailing blanks (editors and mail programs
    // trim them); a name that ended in a blank has lost it too.
    bool blanksTrimmed = false;

    friend bool operator==(const Content &, const Content &) = default;
};

// Reads a sheet's text. nullopt when it is not a sheet of ours: too large,
// the middle part's lines not where they belong, or a digest of the wrong
// length, case or characters; refusal (when given) then receives the reason
// in German.
std::optional<Content> parse(const QByteArray &text, QString *refusal = nullptr);

// The first MaxSize + 1 bytes of the file at nativePath (the file system's
// bytes of its name); nullopt when it cannot be read or is not a regular
// file. The file is opened without blocking, so a FIFO or a device cannot
// hang the caller.
std::optional<QByteArray> readBytes(const QByteArray &nativePath);

// The QR code on the printed page holds the values of the sheet as lines of
// UTF-8 text joined by LF (no final line end):
//   BELEGWERK-BELEG 1
//   Dateiname : <name>
//   Dieses Formular wurde generiert am  : <dd.MM.yyyy HH:mm:ss>
//   MD5   : <digest>      (one line per digest, label and value, in the
//   ...                    sheet's order; a missing digest has no value)
// The name and date lines are the sheet's own, without the indentation. The
// number after the marker is the version of this layout.
inline constexpr QLatin1String CodeMarker("BELEGWERK-BELEG");
inline constexpr int CodeVersion = 1;

// The code's text for a sheet's values.
QByteArray codeText(const Content &content);

// Whether a code's text starts with our marker (of any version): a code of
// ours, perhaps damaged. Other codes on a page (a letterhead's, a stamp's)
// are not.
bool isOurCode(const QByteArray &text);

// Why a code's text gives no values.
struct CodeFault
{
    enum class Kind {
        NotOurs,        // the first line is not our marker
        UnknownVersion, // our marker with a version this program does not know
        Damaged,        // our marker and version, but the lines are not ours
    };
    Kind kind = Kind::NotOurs;
    int version = 0;  // the version read, for UnknownVersion
    QString reason;   // German, for Damaged
};

// Reads a code's text back. nullopt with fault (when given) filled when it is
// not the text of one of our codes. The file name must be a plain name, since
// the file is looked for under it: not empty, not "." or "..", no "/".
std::optional<Content> parseCode(const QByteArray &text, CodeFault *fault = nullptr);

// Reads the sheet at sheetPath with readBytes and parses it. nullopt when the
// file cannot be read or is not a sheet of ours; refusal (when given) then
// receives unreadableText or notOursText.
std::optional<Content> readFile(const QString &sheetPath, QString *refusal = nullptr);

// Said where the attested file is missing and the sheet's blanks were
// trimmed: a name that ended in a blank has lost it.
QString trimmedNameText();

// Why a check cannot go on, in the words of every check (the window and
// belegwerk-digest --check): the sheet cannot be read, it is not one of
// ours (with parse's reason), or the attested file cannot be digested.
QString unreadableText(const QString &sheetPath);
QString notOursText(const QString &sheetPath, const QString &reason);
QString fileFailureText(DigestStatus status, const QString &filePath);

// A digest on a sheet compared with the same digest of the file now. A digest
// missing on the sheet never counts as a match.
enum class Verdict { Match, Mismatch, Missing };

// The words for a verdict: in a column beside the digest ("stimmt überein",
// "ABWEICHUNG", "fehlt auf dem Beleg"), or on a line of its own, where a
// missing digest also says that it cannot be confirmed.
enum class Wording { Column, Line };
QString verdictText(Verdict verdict, Wording wording);

struct RowCheck
{
    const Row *row;
    QString onSheet; // empty when missing
    QString now;
    Verdict verdict;
};

struct Check
{
    std::array<RowCheck, 5> rows; // in the sheet's order
    bool unchanged;               // all five match
};

// Compares every digest on the sheet with the file's digests now.
Check compare(const Digests &onSheet, const FileDigestSet &now);

// The overall verdict: "Die Datei ist unverändert." or "Die Datei stimmt
// NICHT mit dem Beleg überein!".
QString outcomeText(bool unchanged);

} // namespace Sheet
