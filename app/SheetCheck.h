// Reading an attestation sheet written by the main window back in.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct SheetValues
{
    QString name;  // the file name the sheet attests
    QString stamp; // when the sheet was generated
    // Digest texts as printed, in the sheet's order; an empty text means the
    // digest was missing when the sheet was made.
    QString md5, sha1, tiger, haval, sha256;
};

// The suffix the main window appends to the chosen file's path.
inline const QString SheetSuffix = QStringLiteral("____.txt");

// Parses the sheet text; nullopt when it is not a sheet of ours.
std::optional<SheetValues> parseSheet(const QByteArray &text);
