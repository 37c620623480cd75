/*
 * Turns a digest's bytes into hex text, lowercase as toHex gives it, or uppercase when lower is
 * false.
 */
#include "digest/FileDigests.h"

DigestOutcome digestFile(const QString &, const DigestHashes &, const DigestOptions &) { return {}; }
QString digestText(const QByteArray &digest, bool lower)
{
    const QString hex = QString::fromLatin1(digest.toHex());
    return lower ? hex : hex.toUpper();
}
