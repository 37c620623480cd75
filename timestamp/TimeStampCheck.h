// Checking a time stamp (an RFC 3161 reply kept beside the attested file)
// against the file's SHA-256. Synchronous and quick: no network, only the
// stamp, the CA certificates and the digest the caller has already computed.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace TimeStamp {

// The stamp file lies beside the data file, as the sheet's "____.txt" does.
inline const QString StampSuffix = QStringLiteral("____.tsr");

inline QString stampPathFor(const QString &dataPath)
{
    return dataPath + StampSuffix;
}

// Where trusted CA certificates come from, in the order they are tried.
struct TrustSources
{
    QStringList caFiles;     // PEM files, each holding one or more certificates
    bool systemStore = true; // then the system's trust store

    // The trust order used everywhere: the CA file given for this use (may
    // be empty), then the CA files remembered in the user's settings, then
    // the system's trust store.
    static TrustSources forUser(const QString &givenCaFile);
};

struct Verdict
{
    enum State {
        Valid,       // the stamp is genuine and binds this SHA-256
        Invalid,     // it binds another digest, or its signature is false
        Uncheckable, // no trusted CA for it, or not readable as a stamp
    };
    State state = Uncheckable;
    QString reason;    // why Invalid or Uncheckable, a German phrase
    QDateTime moment;  // the stamp's time (UTC), when it could be read
    QString authority; // the signer's name, when it could be read
    // Valid: the CA file whose certificates anchored the authority's chain;
    // empty when the system's trust store did.
    QString caFile;
    // Uncheckable because the authority's own certificate is neither in the
    // stamp nor in any CA file; the reason says so.
    bool lacksAuthorityCertificate = false;
    // Valid: the earliest end of validity among the certificates of the
    // chain that anchored the stamp; after it the stamp proves nothing new.
    QDateTime chainExpiry;
    // Invalid because a certificate of the chain had expired at the moment
    // it was checked (for an archive time stamp, when it was renewed or now):
    // when that certificate's validity ended.
    QDateTime expiredAt;

    // An evidence record beside the file (renewals >= 0): how often its
    // first stamp was renewed, since when the file is proven to exist, until
    // when the proof holds, and from when it is due for renewal.
    int renewals = -1;
    QDateTime securedSince;
    QDateTime securedUntil;
    QDateTime renewalDue;

    bool isRecord() const { return renewals >= 0; }

    // "Zeitstempel: gültig, <moment>, <authority>",
    // "Zeitstempel: UNGÜLTIG (<reason>)" or
    // "Zeitstempel: nicht prüfbar (<reason>)"; for a record
    // "Zeitstempel: gültig, gesichert seit <date>, erneuert <n>-mal,
    // Erneuerung fällig ab <date>" or, when its newest stamp has expired,
    // "Zeitstempel: abgelaufen, nicht mehr gesichert seit <date>".
    QString line() const;
};

// Checks a stamp (a DER time-stamp reply, or the bare token) against sha256
// (32 bytes). The certificate chain is checked at the stamp's own time, so a
// stamp stays valid after the authority's certificate has expired.
Verdict verify(const QByteArray &der, const QByteArray &sha256, const TrustSources &trust);

// The same for a stamp file. It is opened without blocking, and anything but
// a readable regular file is Uncheckable.
Verdict verifyFile(const QString &stampPath, const QByteArray &sha256, const TrustSources &trust);
// The same for a stamp file named by the file system's bytes, which need not
// be UTF-8.
Verdict verifyFile(const QByteArray &nativeStampPath, const QByteArray &sha256, const TrustSources &trust);

// The moment that a stamp file (a reply granting a stamp, or the bare token)
// names, read without checking the stamp; nothing when the file cannot be
// read as a stamp.
std::optional<QDateTime> readMoment(const QString &stampPath);

// The stamp kept beside a data file (named by the file system's bytes),
// checked against the data's SHA-256; nothing when no stamp is there.
// Anything under the stamp's name counts as a stamp, so that one that cannot
// be read is reported rather than passed over. An evidence record beside the
// file ("____.ers") is checked in place of the stamp; where its chains use
// another algorithm than SHA-256, the data file is read for it.
std::optional<Verdict> verifyBeside(const QByteArray &nativeDataPath, const QByteArray &sha256,
                                    const TrustSources &trust);

// The outcome of a check whose five digests match while the stamp beside
// the file is UNGÜLTIG.
inline const QString UnchangedButStampInvalid =
    QStringLiteral("Die Datei stimmt mit dem Beleg überein, ihr Zeitstempel aber ist UNGÜLTIG!");

// A moment for people: "31.01.2025 15:05:09 Ortszeit (31.01.2025 14:05:09 UTC)".
QString momentText(const QDateTime &moment);

// Empty when path is a readable file holding at least one certificate in
// PEM form; otherwise a German sentence naming the problem.
QString caFileProblem(const QString &path);

} // namespace TimeStamp
