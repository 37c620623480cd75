#include "timestamp/RecordCheck.h"

#include "files/FileOps.h"
#include "timestamp/EvidenceRecord.h"
#include "timestamp/StampVerification.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TimeStamp {

namespace {

using TokenPtr = OpenSslPtr<PKCS7, PKCS7_free>;
using TstInfoPtr = OpenSslPtr<TS_TST_INFO, TS_TST_INFO_free>;
using DigestContextPtr = OpenSslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;

// One archive time stamp of a record, read.
struct Link
{
    int chain = 0; // from 0
    int index = 0; // within the chain, from 0
    TokenPtr token;
    TstInfoPtr info;
    QDateTime moment;
};

QString dayText(const QDateTime &moment)
{
    return moment.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

// "im 2. Archivzeitstempel der 1. Kette (vom 17.12.2026)"
QString linkName(const Link &link)
{
    QString name = QStringLiteral("im %1. Archivzeitstempel der %2. Kette").arg(link.index + 1).arg(link.chain + 1);
    if (link.moment.isValid())
        name += QStringLiteral(" (vom %1)").arg(dayText(link.moment));
    return name;
}

Verdict invalid(const QString &reason, const Verdict &sofar = {})
{
    Verdict v = sofar;
    v.state = Verdict::Invalid;
    v.reason = reason;
    v.expiredAt = {};
    v.renewals = -1;
    return v;
}

QByteArray imprintOf(TS_TST_INFO *info)
{
    const ASN1_OCTET_STRING *stamped = TS_MSG_IMPRINT_get_msg(TS_TST_INFO_get_msg_imprint(info));
    return QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(stamped)), ASN1_STRING_length(stamped));
}

} // namespace

Verdict verifyRecord(const QByteArray &der, const QByteArray &sha256, const FileHasher &hashFile, const TrustSources &trust,
                     const QDateTime &now)
{
    const ParsedRecord parsed = parseRecord(der);
    if (!parsed.record)
        return invalid(QStringLiteral("der Nachweis ist beschädigt: %1").arg(parsed.problem));
    const EvidenceRecord &record = *parsed.record;
    if (!record.encryptionInfo.isEmpty()) {
        Verdict v;
        v.reason = QStringLiteral("der Nachweis gilt verschlüsselten Daten; das wird nicht unterstützt");
        return v;
    }

    // Every token read first: each stamp's chain is checked at the moment of
    // the next one.
    std::vector<Link> links;
    for (int c = 0; c < record.chains.size(); ++c)
        for (int i = 0; i < record.chains[c].size(); ++i) {
            Link link;
            link.chain = c;
            link.index = i;
            const QByteArray &token = record.chains[c][i].timeStamp;
            const auto *p = reinterpret_cast<const unsigned char *>(token.constData());
            link.token.reset(d2i_PKCS7(nullptr, &p, static_cast<long>(token.size())));
            if (link.token && p == reinterpret_cast<const unsigned char *>(token.constData()) + token.size())
                link.info.reset(PKCS7_to_TS_TST_INFO(link.token.get()));
            ERR_clear_error();
            if (!link.info)
                return invalid(QStringLiteral("%1: der Zeitstempel ist nicht lesbar").arg(linkName(link)));
            link.moment = timeOf(link.info.get());
            if (!link.moment.isValid())
                return invalid(QStringLiteral("%1: die Zeitangabe ist nicht lesbar").arg(linkName(link)));
            if (!links.empty() && link.moment < links.back().moment)
                return invalid(QStringLiteral("%1: die Kette ist nicht in zeitlicher Folge, er ist älter als der Zeitstempel vor ihm")
                                   .arg(linkName(link)));
            links.push_back(std::move(link));
        }

    Verdict result;
    std::size_t at = 0;
    for (int c = 0; c < record.chains.size(); ++c) {
        const ArchiveTimeStampChain &chain = record.chains[c];
        const int nid = chainDigest(chain);
        if (!isRecordDigest(nid) || !record.digestAlgorithms.contains(nid))
            return invalid(QStringLiteral("die %1. Kette nennt ihr Hash-Verfahren nicht unter den Verfahren des Nachweises").arg(c + 1));
        QByteArray dataHash = nid == NID_sha256 ? sha256 : hashFile(nid);
        if (dataHash.isEmpty()) {
            Verdict v;
            v.reason = QStringLiteral("die Datei kann für den %1-Wert nicht gelesen werden").arg(digestName(nid));
            return v;
        }
        for (int i = 0; i < chain.size(); ++i, ++at) {
            const ArchiveTimeStamp &stamp = chain[i];
            const Link &link = links[at];
            if (stamp.digestNid != 0 && stamp.digestNid != nid)
                return invalid(QStringLiteral("%1: er nennt ein anderes Hash-Verfahren als seine Kette").arg(linkName(link)));
            const QByteArray covered = i > 0  ? hashWith(nid, chain[i - 1].timeStamp)
                : c == 0                      ? dataHash
                                              : renewalLeaf(nid, dataHash, encodeSequence(record.chains, c));
            const std::optional<QByteArray> root = rootThrough(nid, covered, stamp.reducedHashtree);
            if (!root) {
                const QString what = i > 0 ? QStringLiteral("der Hash-Wert des vorigen Zeitstempels steht nicht in seinem Hash-Baum")
                    : c == 0 ? QStringLiteral("der Hash-Wert der Datei steht nicht in seinem Hash-Baum; der Nachweis gilt einer anderen "
                                              "Datei oder die Datei wurde verändert")
                             : QStringLiteral("der Hash-Wert aus Datei und früheren Ketten steht nicht in seinem Hash-Baum; die "
                                              "Datei wurde verändert oder frühere Ketten wurden es");
                return invalid(QStringLiteral("%1: %2").arg(linkName(link), what));
            }
            if (imprintOf(link.info.get()) != *root) {
                const QString what = i > 0 ? QStringLiteral("er deckt den vorigen Zeitstempel nicht ab")
                    : c == 0 && stamp.reducedHashtree.isEmpty()
                    ? QStringLiteral("er gilt einer anderen Datei: sein %1-Wert ist nicht der dieser Datei").arg(digestName(nid))
                    : c == 0 ? QStringLiteral("sein Hash-Baum führt nicht zu dem Wert, den der Zeitstempel trägt")
                             : QStringLiteral("er deckt die Datei mit den früheren Ketten nicht ab");
                return invalid(QStringLiteral("%1: %2").arg(linkName(link), what));
            }
            // At its own moment, as a plain stamp; then when it was renewed,
            // or now.
            const bool newest = at + 1 == links.size();
            const QDateTime checkAt = newest ? now : links[at + 1].moment;
            Verdict token = verifyToken(link.token.get(), link.info.get(), *root, trust, {nid, {}});
            if (token.state == Verdict::Valid)
                token = verifyToken(link.token.get(), link.info.get(), *root, trust, {nid, checkAt});
            switch (token.state) {
            case Verdict::Valid:
                break;
            case Verdict::Invalid:
                if (token.expiredAt.isValid() && newest) {
                    Verdict expired = token;
                    expired.renewals = static_cast<int>(links.size()) - 1;
                    expired.securedSince = links.front().moment;
                    expired.moment = links.front().moment;
                    expired.reason = QStringLiteral("abgelaufen, nicht mehr gesichert seit %1").arg(dayText(token.expiredAt));
                    return expired;
                }
                if (token.expiredAt.isValid())
                    return invalid(QStringLiteral("%1: die Erneuerung kam zu spät; als er am %2 erneuert wurde, war %3")
                                       .arg(linkName(link), dayText(checkAt), token.reason),
                                   token);
                return invalid(QStringLiteral("%1: %2").arg(linkName(link), token.reason), token);
            case Verdict::Uncheckable: {
                Verdict v = token;
                v.reason = QStringLiteral("%1: %2").arg(linkName(link), token.reason);
                return v;
            }
            }
            result.authority = token.authority;
            result.caFile = token.caFile;
            result.chainExpiry = token.chainExpiry;
        }
    }
    result.state = Verdict::Valid;
    result.moment = links.front().moment;
    result.renewals = static_cast<int>(links.size()) - 1;
    result.securedSince = links.front().moment;
    result.securedUntil = result.chainExpiry;
    result.renewalDue = result.chainExpiry.addMonths(-DefaultLeadMonths);
    return result;
}

QByteArray hashFile(const QByteArray &nativePath, int nid)
{
    const EVP_MD *md = EVP_get_digestbynid(nid);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || md == nullptr) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    QByteArray digest;
    struct stat st {};
    QFile file;
    const DigestContextPtr context(EVP_MD_CTX_new());
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && context && EVP_DigestInit_ex(context.get(), md, nullptr) == 1
        && file.open(fd, QIODevice::ReadOnly)) {
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        bool ok = true;
        for (;;) {
            const qint64 got = file.read(buffer.data(), buffer.size());
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0)
                break;
            ok = ok && EVP_DigestUpdate(context.get(), buffer.constData(), static_cast<size_t>(got)) == 1;
        }
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (ok && EVP_DigestFinal_ex(context.get(), out, &length) == 1)
            digest = QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(length));
    }
    file.close();
    ::close(fd);
    return digest;
}

std::optional<QByteArray> readRecordFile(const QByteArray &nativeRecordPath)
{
    return FileOps::readStart(nativeRecordPath, MaxRecordSize + 1);
}

Verdict verifyRecordFile(const QByteArray &nativeRecordPath, const QByteArray &nativeDataPath, const QByteArray &sha256,
                         const TrustSources &trust)
{
    const std::optional<QByteArray> der = readRecordFile(nativeRecordPath);
    if (!der) {
        Verdict v;
        v.reason = QStringLiteral("„%1“ kann nicht gelesen werden (keine Leserechte oder keine reguläre Datei)")
                       .arg(QFile::decodeName(nativeRecordPath));
        return v;
    }
    return verifyRecord(*der, sha256, [&](int nid) { return hashFile(nativeDataPath, nid); }, trust);
}

} // namespace TimeStamp
