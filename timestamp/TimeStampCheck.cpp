#include "timestamp/EvidenceRecord.h"
#include "timestamp/RecordCheck.h"
#include "timestamp/StampVerification.h"
#include "timestamp/TimeStampSettings.h"

#include "files/FileOps.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TimeStamp {

namespace {

using BioPtr = OpenSslPtr<BIO, BIO_free_all>;
using CertPtr = OpenSslPtr<X509, X509_free>;
using StorePtr = OpenSslPtr<X509_STORE, X509_STORE_free>;
using StoreCtxPtr = OpenSslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;
using TokenPtr = OpenSslPtr<PKCS7, PKCS7_free>;
using TstInfoPtr = OpenSslPtr<TS_TST_INFO, TS_TST_INFO_free>;
using VerifyCtxPtr = OpenSslPtr<TS_VERIFY_CTX, TS_VERIFY_CTX_free>;

// A list that borrows its certificates.
struct CertListFree
{
    void operator()(STACK_OF(X509) * list) const { sk_X509_free(list); }
};
using CertListPtr = std::unique_ptr<STACK_OF(X509), CertListFree>;
// A list that holds a reference to each of its certificates.
struct CertsFree
{
    void operator()(STACK_OF(X509) * list) const { sk_X509_pop_free(list, X509_free); }
};
using CertsPtr = std::unique_ptr<STACK_OF(X509), CertsFree>;

// Longest CA file read; certificate bundles are far smaller.
constexpr qint64 MaxCaFileSize = 16 << 20;

Verdict verdict(Verdict::State state, const QString &reason, const Verdict &sofar = {})
{
    Verdict v = sofar;
    v.state = state;
    v.reason = reason;
    return v;
}

QString fromAsn1(const ASN1_STRING *text)
{
    unsigned char *utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, text);
    if (length < 0)
        return {};
    const QString result = QString::fromUtf8(reinterpret_cast<const char *>(utf8), length);
    OPENSSL_free(utf8);
    return result;
}

// The common name, or the whole name when it has none.
QString displayName(const X509_NAME *name)
{
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index >= 0) {
        const QString common = fromAsn1(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
        if (!common.isEmpty())
            return common;
    }
    BioPtr bio(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, length);
}

QDateTime fromAsn1Time(const ASN1_TIME *time)
{
    struct tm parts {};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

// The earliest end of validity in a verified chain.
QDateTime earliestExpiry(STACK_OF(X509) * chain)
{
    QDateTime earliest;
    for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
        const QDateTime end = fromAsn1Time(X509_get0_notAfter(sk_X509_value(chain, i)));
        if (end.isValid() && (!earliest.isValid() || end < earliest))
            earliest = end;
    }
    return earliest;
}

// The signature over the token's content with the signer's key, as the
// token carries it; the certificate chain is a separate question.
bool signatureHolds(PKCS7 *token, X509 *signer)
{
    STACK_OF(PKCS7_SIGNER_INFO) *infos = PKCS7_get_signer_info(token);
    if (sk_PKCS7_SIGNER_INFO_num(infos) != 1)
        return false;
    BioPtr content(PKCS7_dataInit(token, nullptr));
    if (!content)
        return false;
    char buffer[4096];
    while (BIO_read(content.get(), buffer, sizeof buffer) > 0) {
    }
    return PKCS7_signatureVerify(content.get(), token, sk_PKCS7_SIGNER_INFO_value(infos, 0), signer) > 0;
}

// Verification errors that only mean: this source holds no CA for the chain.
bool lacksAnchor(int error)
{
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return true;
    default:
        return false;
    }
}

QString chainFault(int error, X509 *cert, const QDateTime &moment)
{
    const QString name = cert != nullptr ? displayName(X509_get_subject_name(cert)) : QStringLiteral("?");
    switch (error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QStringLiteral("das Zertifikat „%1“ war zur Zeit des Stempels, am %2 UTC, nicht gültig")
            .arg(name, moment.toUTC().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    case X509_V_ERR_INVALID_PURPOSE:
        return QStringLiteral("das Zertifikat „%1“ ist nicht für Zeitstempel bestimmt").arg(name);
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return QStringLiteral("die Unterschrift unter dem Zertifikat „%1“ ist falsch").arg(name);
    case X509_V_ERR_INVALID_CA:
        return QStringLiteral("„%1“ ist keine Zertifizierungsstelle").arg(name);
    default:
        return QStringLiteral("die Zertifikatskette von „%1“ ist ungültig (OpenSSL: %2)")
            .arg(name, QString::fromUtf8(X509_verify_cert_error_string(error)));
    }
}

// OpenSSL's own check of the token under a store that anchors its chain:
// version, signature and the signing-certificate attribute; untrusted holds
// the certificates beyond the store that the chain may need. Empty when it
// passes.
QString tokenFault(PKCS7 *token, X509_STORE *store, STACK_OF(X509) *untrusted)
{
    VerifyCtxPtr context(TS_VERIFY_CTX_new());
    TS_VERIFY_CTX_set_flags(context.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE);
    X509_STORE_up_ref(store); // the context releases the store it holds
    TS_VERIFY_CTX_set_store(context.get(), store);
    TS_VERIFY_CTX_set_certs(context.get(), X509_chain_up_ref(untrusted)); // and these
    if (TS_RESP_verify_token(context.get(), token) == 1)
        return {};
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    if (ERR_GET_LIB(error) == ERR_LIB_TS && ERR_GET_REASON(error) == TS_R_ESS_SIGNING_CERTIFICATE_ERROR)
        return QStringLiteral("das Zertifikat der Zeitstempelstelle ist nicht das im Zeitstempel genannte");
    const char *reason = ERR_reason_error_string(error);
    return QStringLiteral("die Prüfung durch OpenSSL schlägt fehl (%1)")
        .arg(reason != nullptr ? QString::fromUtf8(reason) : QStringLiteral("ohne Angabe"));
}

StorePtr storeFromFile(const QString &path)
{
    StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), QFile::encodeName(path).constData()) != 1)
        store.reset();
    ERR_clear_error();
    return store;
}

// A bare token, as some tools keep a stamp, and what it stamps; both null
// when der is none.
struct BareToken
{
    TokenPtr token;
    TstInfoPtr info;
};

BareToken parseBareToken(const QByteArray &der)
{
    BareToken bare;
    const auto *begin = reinterpret_cast<const unsigned char *>(der.constData());
    bare.token.reset(d2i_PKCS7(nullptr, &begin, static_cast<long>(der.size())));
    if (bare.token)
        bare.info.reset(PKCS7_to_TS_TST_INFO(bare.token.get()));
    if (!bare.info)
        bare.token.reset();
    ERR_clear_error();
    return bare;
}

// The bytes of a stamp file, at most a megabyte (a reply is a few
// kilobytes); nothing unless it is a readable regular file. Opened without
// blocking, so that a FIFO under the stamp's name cannot hold the caller.
std::optional<QByteArray> readStampFile(const QByteArray &nativeStampPath)
{
    const int fd = ::open(nativeStampPath.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    std::optional<QByteArray> der;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly)) {
            der = file.read(1 << 20);
            if (file.error() != QFileDevice::NoError)
                der.reset();
        }
    }
    if (fd >= 0)
        ::close(fd);
    return der;
}

StorePtr systemStore()
{
    StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_set_default_paths(store.get()) != 1)
        store.reset();
    ERR_clear_error();
    return store;
}

} // namespace

QDateTime timeOf(const TS_TST_INFO *info)
{
    return fromAsn1Time(TS_TST_INFO_get_time(info));
}

TrustSources TrustSources::forUser(const QString &givenCaFile)
{
    TrustSources trust;
    if (!givenCaFile.isEmpty())
        trust.caFiles << givenCaFile;
    for (const QString &remembered : rememberedCaFiles())
        if (!trust.caFiles.contains(remembered))
            trust.caFiles << remembered;
    return trust;
}

QString Verdict::line() const
{
    const auto day = [](const QDateTime &moment) { return moment.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")); };
    if (isRecord() && state == Valid)
        return QStringLiteral("Zeitstempel: gültig, gesichert seit %1, erneuert %2-mal, Erneuerung fällig ab %3")
            .arg(day(securedSince))
            .arg(renewals)
            .arg(day(renewalDue));
    if (isRecord() && state == Invalid && expiredAt.isValid())
        return QStringLiteral("Zeitstempel: abgelaufen, nicht mehr gesichert seit %1").arg(day(expiredAt));
    switch (state) {
    case Valid:
        return QStringLiteral("Zeitstempel: gültig, %1, %2").arg(momentText(moment), authority);
    case Invalid:
        return QStringLiteral("Zeitstempel: UNGÜLTIG (%1)").arg(reason);
    case Uncheckable:
        break;
    }
    return QStringLiteral("Zeitstempel: nicht prüfbar (%1)").arg(reason);
}

QString momentText(const QDateTime &moment)
{
    const QString pattern = QStringLiteral("dd.MM.yyyy HH:mm:ss");
    return QStringLiteral("%1 Ortszeit (%2 UTC)").arg(moment.toLocalTime().toString(pattern), moment.toUTC().toString(pattern));
}

QString caFileProblem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Die CA-Datei „%1“ kann nicht gelesen werden.").arg(path);
    const QByteArray pem = file.read(MaxCaFileSize);
    BioPtr bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    const CertPtr first(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    ERR_clear_error();
    if (!first)
        return QStringLiteral("Die CA-Datei „%1“ enthält kein Zertifikat im PEM-Format.").arg(path);
    return {};
}

ReplyPtr parseReply(const QByteArray &der, qsizetype *consumed)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(der.constData());
    const unsigned char *end = begin;
    ReplyPtr reply(d2i_TS_RESP(nullptr, &end, static_cast<long>(der.size())));
    ERR_clear_error();
    if (reply && consumed != nullptr)
        *consumed = end - begin;
    return reply;
}

bool isGranted(TS_RESP *reply)
{
    const long status = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(reply)));
    return status == TS_STATUS_GRANTED || status == TS_STATUS_GRANTED_WITH_MODS;
}

QString refusalText(TS_RESP *reply)
{
    const TS_STATUS_INFO *info = TS_RESP_get_status_info(reply);
    static const char *const statusNames[] = {
        "erteilt", "mit Änderungen erteilt", "abgelehnt", "in Bearbeitung, noch kein Zeitstempel",
        "Widerruf des Zertifikats steht bevor", "Zertifikat der Stelle widerrufen",
    };
    const long status = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(info));
    QStringList parts;
    parts << QStringLiteral("Status: %1").arg(status >= 0 && status < long(std::size(statusNames))
                                                   ? QString::fromUtf8(statusNames[status])
                                                   : QStringLiteral("unbekannt (%1)").arg(status));

    static const struct
    {
        int bit;
        const char *text;
    } failures[] = {
        {TS_INFO_BAD_ALG, "Hash-Verfahren nicht unterstützt"},
        {TS_INFO_BAD_REQUEST, "Anfrage nicht zulässig"},
        {TS_INFO_BAD_DATA_FORMAT, "Anfrage falsch aufgebaut"},
        {TS_INFO_TIME_NOT_AVAILABLE, "Zeitquelle nicht verfügbar"},
        {TS_INFO_UNACCEPTED_POLICY, "Richtlinie nicht unterstützt"},
        {TS_INFO_UNACCEPTED_EXTENSION, "Erweiterung nicht unterstützt"},
        {TS_INFO_ADD_INFO_NOT_AVAILABLE, "Zusatzangaben nicht verfügbar"},
        {TS_INFO_SYSTEM_FAILURE, "Systemfehler der Zeitstempelstelle"},
    };
    QStringList reasons;
    if (const ASN1_BIT_STRING *failure = TS_STATUS_INFO_get0_failure_info(info))
        for (const auto &f : failures)
            if (ASN1_BIT_STRING_get_bit(failure, f.bit))
                reasons << QString::fromUtf8(f.text);
    if (!reasons.isEmpty())
        parts << QStringLiteral("Grund: %1").arg(reasons.join(QStringLiteral(", ")));

    QStringList texts;
    if (const STACK_OF(ASN1_UTF8STRING) *text = TS_STATUS_INFO_get0_text(info))
        for (int i = 0; i < sk_ASN1_UTF8STRING_num(text); ++i)
            texts << fromAsn1(sk_ASN1_UTF8STRING_value(text, i));
    if (!texts.isEmpty())
        parts << QStringLiteral("Text der Stelle: „%1“").arg(texts.join(QLatin1Char(' ')));
    return parts.join(QStringLiteral("; "));
}

Verdict verifyToken(PKCS7 *token, TS_TST_INFO *info, const QByteArray &digest, const TrustSources &trust,
                    const TokenCheck &check)
{
    Verdict v;
    v.moment = timeOf(info);

    TS_MSG_IMPRINT *imprint = TS_TST_INFO_get_msg_imprint(info);
    const ASN1_OBJECT *algorithm = nullptr;
    X509_ALGOR_get0(&algorithm, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
    const int nid = OBJ_obj2nid(algorithm);
    const QString wanted = digestName(check.digestNid);
    if (nid != check.digestNid)
        return verdict(Verdict::Uncheckable,
                       QStringLiteral("er bindet keinen %1-Wert, sondern einen nach %2")
                           .arg(wanted, nid != NID_undef ? QString::fromUtf8(OBJ_nid2sn(nid)) : QStringLiteral("unbekanntem Verfahren")),
                       v);
    const ASN1_OCTET_STRING *stamped = TS_MSG_IMPRINT_get_msg(imprint);
    if (QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(stamped)), ASN1_STRING_length(stamped)) != digest)
        return verdict(Verdict::Invalid,
                       QStringLiteral("er gilt einer anderen Datei: sein %1-Wert ist nicht der dieser Datei").arg(wanted), v);
    if (!v.moment.isValid())
        return verdict(Verdict::Uncheckable, QStringLiteral("seine Zeitangabe ist nicht lesbar"), v);

    if (!PKCS7_type_is_signed(token) || sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(token)) != 1)
        return verdict(Verdict::Uncheckable, QStringLiteral("er trägt nicht genau eine Signatur"), v);

    // Each CA file with the store it makes (empty name: the system's).
    std::vector<std::pair<QString, StorePtr>> stores;
    for (const QString &caFile : trust.caFiles)
        if (StorePtr store = storeFromFile(caFile))
            stores.emplace_back(caFile, std::move(store));
    // All certificates of the CA files, trusted or not: a token need not carry
    // the authority's own certificate (openssl ts -query leaves it out by
    // default), and the chain may need one that only a CA file holds.
    const CertsPtr fromFiles(sk_X509_new_null());
    for (const auto &[caFile, store] : stores) {
        const CertsPtr certs(X509_STORE_get1_all_certs(store.get()));
        for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i)
            if (X509_add_cert(fromFiles.get(), sk_X509_value(certs.get(), i), X509_ADD_FLAG_UP_REF | X509_ADD_FLAG_NO_DUP) != 1)
                break;
    }
    if (trust.systemStore)
        if (StorePtr store = systemStore())
            stores.emplace_back(QString(), std::move(store));

    // The signer: from the token's own certificates, else from the CA files.
    CertListPtr signers(PKCS7_get0_signers(token, nullptr, 0));
    if (!signers)
        signers.reset(PKCS7_get0_signers(token, fromFiles.get(), PKCS7_NOINTERN));
    ERR_clear_error();
    if (!signers || sk_X509_num(signers.get()) != 1) {
        const PKCS7_ISSUER_AND_SERIAL *wanted = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(token), 0)->issuer_and_serial;
        Verdict missing = verdict(Verdict::Uncheckable,
                                  QStringLiteral("das eigene Zertifikat der Zeitstempelstelle (ausgestellt von „%1“) wird "
                                                 "gebraucht; es steht weder im Zeitstempel noch in einer CA-Datei")
                                      .arg(wanted != nullptr ? displayName(wanted->issuer) : QStringLiteral("?")),
                                  v);
        missing.lacksAuthorityCertificate = true;
        return missing;
    }
    X509 *signer = sk_X509_value(signers.get(), 0);
    v.authority = displayName(X509_get_subject_name(signer));
    if (!signatureHolds(token, signer)) {
        ERR_clear_error();
        return verdict(Verdict::Invalid, QStringLiteral("die Signatur der Zeitstempelstelle „%1“ ist falsch").arg(v.authority), v);
    }

    // The chain may use what the token carries and every certificate of the
    // CA files; a store anchors it.
    const CertListPtr untrusted(sk_X509_new_null());
    for (STACK_OF(X509) *certs : {token->d.sign->cert, fromFiles.get()})
        for (int i = 0; certs != nullptr && i < sk_X509_num(certs); ++i)
            sk_X509_push(untrusted.get(), sk_X509_value(certs, i));
    const bool atOwnTime = !check.at.isValid();
    const time_t at = static_cast<time_t>((atOwnTime ? v.moment : check.at).toSecsSinceEpoch());
    QString chainFailure;
    for (const auto &[caFile, store] : stores) {
        X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store.get()), at);
        const StoreCtxPtr context(X509_STORE_CTX_new());
        if (!context || X509_STORE_CTX_init(context.get(), store.get(), signer, untrusted.get()) != 1)
            continue;
        X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_TIMESTAMP_SIGN);
        if (X509_verify_cert(context.get()) == 1) {
            const QString fault = tokenFault(token, store.get(), untrusted.get());
            if (!fault.isEmpty())
                return verdict(Verdict::Invalid, fault, v);
            v.state = Verdict::Valid;
            v.caFile = caFile;
            v.chainExpiry = earliestExpiry(X509_STORE_CTX_get0_chain(context.get()));
            return v;
        }
        const int error = X509_STORE_CTX_get_error(context.get());
        X509 *failing = X509_STORE_CTX_get_current_cert(context.get());
        if (!lacksAnchor(error) && chainFailure.isEmpty()) {
            if (!atOwnTime && error == X509_V_ERR_CERT_HAS_EXPIRED && failing != nullptr) {
                v.expiredAt = fromAsn1Time(X509_get0_notAfter(failing));
                chainFailure = QStringLiteral("das Zertifikat „%1“ ist seit %2 abgelaufen")
                                   .arg(displayName(X509_get_subject_name(failing)), momentText(v.expiredAt));
            } else {
                chainFailure = chainFault(error, failing, v.moment);
            }
        }
    }
    ERR_clear_error();
    if (!chainFailure.isEmpty())
        return verdict(Verdict::Invalid, chainFailure, v);
    return verdict(Verdict::Uncheckable,
                   QStringLiteral("kein vertrauenswürdiges CA-Zertifikat für die Zeitstempelstelle „%1“ (ausgestellt von „%2“) gefunden")
                       .arg(v.authority, displayName(X509_get_issuer_name(signer))),
                   v);
}

Verdict verify(const QByteArray &der, const QByteArray &sha256, const TrustSources &trust)
{
    if (const ReplyPtr reply = parseReply(der)) {
        if (!isGranted(reply.get()))
            return verdict(Verdict::Uncheckable,
                           QStringLiteral("die Datei enthält keinen Zeitstempel, sondern eine Ablehnung: %1").arg(refusalText(reply.get())));
        PKCS7 *token = TS_RESP_get_token(reply.get());
        TS_TST_INFO *info = TS_RESP_get_tst_info(reply.get());
        if (token == nullptr || info == nullptr)
            return verdict(Verdict::Uncheckable, QStringLiteral("die Zeitstempel-Antwort enthält keinen Zeitstempel"));
        return verifyToken(token, info, sha256, trust);
    }
    const BareToken bare = parseBareToken(der);
    if (!bare.info)
        return verdict(Verdict::Uncheckable, QStringLiteral("die Datei ist keine lesbare Zeitstempel-Antwort"));
    return verifyToken(bare.token.get(), bare.info.get(), sha256, trust);
}

Verdict verifyFile(const QString &stampPath, const QByteArray &sha256, const TrustSources &trust)
{
    return verifyFile(QFile::encodeName(stampPath), sha256, trust);
}

Verdict verifyFile(const QByteArray &nativeStampPath, const QByteArray &sha256, const TrustSources &trust)
{
    const std::optional<QByteArray> der = readStampFile(nativeStampPath);
    if (!der)
        return verdict(Verdict::Uncheckable, QStringLiteral("„%1“ kann nicht gelesen werden (keine Leserechte oder keine reguläre Datei)")
                                                 .arg(QFile::decodeName(nativeStampPath)));
    return verify(*der, sha256, trust);
}

std::optional<QDateTime> readMoment(const QString &stampPath)
{
    const std::optional<QByteArray> der = readStampFile(QFile::encodeName(stampPath));
    if (!der)
        return std::nullopt;
    QDateTime moment;
    if (const ReplyPtr reply = parseReply(*der)) {
        if (isGranted(reply.get()) && TS_RESP_get_tst_info(reply.get()) != nullptr)
            moment = timeOf(TS_RESP_get_tst_info(reply.get()));
    } else if (const BareToken bare = parseBareToken(*der); bare.info) {
        moment = timeOf(bare.info.get());
    }
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

std::optional<Verdict> verifyBeside(const QByteArray &nativeDataPath, const QByteArray &sha256,
                                    const TrustSources &trust)
{
    const QByteArray recordPath = nativeDataPath + RecordSuffix.toUtf8();
    if (FileOps::nameTaken(recordPath))
        return verifyRecordFile(recordPath, nativeDataPath, sha256, trust);
    const QByteArray stampPath = nativeDataPath + StampSuffix.toUtf8();
    if (!FileOps::nameTaken(stampPath))
        return std::nullopt;
    return verifyFile(stampPath, sha256, trust);
}

} // namespace TimeStamp
