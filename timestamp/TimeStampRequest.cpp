#include "timestamp/TimeStampRequest.h"

#include "files/FileOps.h"
#include "timestamp/EvidenceRecord.h"
#include "timestamp/StampVerification.h"
#include "timestamp/TimeStampSettings.h"

#include "timestamp/HttpPost.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

namespace TimeStamp {

namespace {

using BignumPtr = OpenSslPtr<BIGNUM, BN_free>;
using IntegerPtr = OpenSslPtr<ASN1_INTEGER, ASN1_INTEGER_free>;
using ImprintPtr = OpenSslPtr<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>;
using AlgorithmPtr = OpenSslPtr<X509_ALGOR, X509_ALGOR_free>;
using QueryPtr = OpenSslPtr<TS_REQ, TS_REQ_free>;

// A reply is a few kilobytes; anything beyond this is not one.
constexpr qint64 MaxReplySize = 1 << 20;
// Room for a reply that is checked before asking: far more than a reply with
// its certificates needs, far less than a megabyte.
constexpr qint64 ReplyRoom = 64 << 10;
constexpr int NonceBytes = 16;


QByteArray magnitude(const BIGNUM *number)
{
    QByteArray bytes(BN_num_bytes(number), '\0');
    BN_bn2bin(number, reinterpret_cast<unsigned char *>(bytes.data()));
    return bytes;
}

// The DER query for digest (under nid) with a fresh random nonce (returned
// in nonce) that asks for the authority's certificate; empty on failure.
QByteArray buildQuery(const QByteArray &digest, int nid, QByteArray *nonce)
{
    unsigned char random[NonceBytes];
    if (RAND_bytes(random, sizeof random) != 1)
        return {};
    const BignumPtr number(BN_bin2bn(random, sizeof random, nullptr));
    const IntegerPtr nonceValue(number ? BN_to_ASN1_INTEGER(number.get(), nullptr) : nullptr);
    const QueryPtr query(TS_REQ_new());
    const ImprintPtr imprint(TS_MSG_IMPRINT_new());
    const AlgorithmPtr algorithm(X509_ALGOR_new());
    if (!nonceValue || !query || !imprint || !algorithm)
        return {};
    X509_ALGOR_set_md(algorithm.get(), EVP_get_digestbynid(nid));
    unsigned char *der = nullptr;
    const bool built = TS_REQ_set_version(query.get(), 1) == 1 && TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) == 1
        && TS_MSG_IMPRINT_set_msg(imprint.get(), reinterpret_cast<unsigned char *>(const_cast<char *>(digest.constData())),
                                  static_cast<int>(digest.size()))
            == 1
        && TS_REQ_set_msg_imprint(query.get(), imprint.get()) == 1 && TS_REQ_set_nonce(query.get(), nonceValue.get()) == 1
        && TS_REQ_set_cert_req(query.get(), 1) == 1;
    const int length = built ? i2d_TS_REQ(query.get(), &der) : -1;
    if (length <= 0) {
        ERR_clear_error();
        return {};
    }
    const QByteArray result(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    *nonce = magnitude(number.get());
    return result;
}

// The nonce of a reply, in the form buildQuery gives ours; empty when it has
// none or a negative one.
QByteArray nonceOf(const TS_TST_INFO *info)
{
    const ASN1_INTEGER *nonce = TS_TST_INFO_get_nonce(info);
    const BignumPtr number(nonce != nullptr ? ASN1_INTEGER_to_BN(nonce, nullptr) : nullptr);
    if (!number || BN_is_negative(number.get()))
        return {};
    return magnitude(number.get());
}

QString networkProblem(QAbstractSocket::SocketError error, const QString &detail)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("die Verbindung wurde abgelehnt");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("die Gegenstelle hat die Verbindung vorzeitig geschlossen");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("der Rechnername ist unbekannt");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("die Verbindung ist abgelaufen");
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QStringLiteral("die gesicherte Verbindung (TLS) kam nicht zustande, etwa weil das Zertifikat des Servers nicht "
                              "vertrauenswürdig ist (%1)")
            .arg(detail);
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
        return QStringLiteral("das Netzwerk ist nicht verfügbar");
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyProtocolError:
        return QStringLiteral("der Proxy-Server ist nicht erreichbar oder verweigert die Verbindung (%1)").arg(detail);
    case QAbstractSocket::UnknownSocketError:
        return QStringLiteral("die Antwort ist kein lesbares HTTP");
    default:
        return QStringLiteral("Netzwerkfehler (%1)").arg(detail);
    }
}

QString durationText(std::chrono::milliseconds duration)
{
    return duration.count() % 1000 == 0 ? QStringLiteral("%1 s").arg(duration.count() / 1000)
                                        : QStringLiteral("%1 ms").arg(duration.count());
}

} // namespace

Request::Request(QObject *parent) : QObject(parent), m_post(new HttpPost(this))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { abortReply(Abort::TimedOut); });
    connect(m_post, &HttpPost::finished, this, &Request::replyFinished);
    connect(m_post, &HttpPost::progress, this, &Request::progress);
}

Request::~Request() = default;

void Request::setTimeout(std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
}

QString Request::addressProblem(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return QStringLiteral("„%1“ ist keine Adresse einer Zeitstempelstelle; erwartet wird eine Adresse, die mit http:// oder "
                              "https:// beginnt.")
            .arg(url.toString());
    return {};
}

QString Request::inputProblem(const Input &input)
{
    if (QString problem = addressProblem(input.authority); !problem.isEmpty())
        return problem;
    if (!input.caFile.isEmpty())
        if (QString problem = caFileProblem(input.caFile); !problem.isEmpty())
            return problem;
    return saveProblem(input.dataPath, input.replaceExisting);
}

QString Request::saveProblem(const QString &dataPath, bool replaceExisting)
{
    const QString stampPath = stampPathFor(dataPath);
    if (!replaceExisting && FileOps::nameTaken(stampPath))
        return QStringLiteral("Der Zeitstempel „%1“ besteht bereits und wird nicht ersetzt.").arg(stampPath);
    if (const QString problem = FileOps::savingProblem(stampPath, ReplyRoom); !problem.isEmpty())
        return QStringLiteral("Der Zeitstempel kann nicht als „%1“ gespeichert werden: %2").arg(stampPath, problem);
    return {};
}

void Request::start(const Input &input)
{
    if (m_running)
        return;
    m_digestOnly = false;
    begin(input);
}

void Request::startDigest(const QUrl &authority, const QString &caFile, const QByteArray &digest, int digestNid)
{
    if (m_running)
        return;
    m_digestOnly = true;
    m_digest = digest;
    m_digestNid = digestNid;
    begin(Input{authority, QString(), QByteArray(), caFile, false});
}

void Request::begin(const Input &input)
{
    m_running = true;
    m_abort = Abort::None;
    m_input = input;
    m_result = {};
    if (!m_digestOnly)
        m_result.stampPath = stampPathFor(input.dataPath);

    if (m_digestOnly) {
        QString problem = addressProblem(input.authority);
        if (problem.isEmpty() && !input.caFile.isEmpty())
            problem = caFileProblem(input.caFile);
        if (!problem.isEmpty())
            return finishLater(Outcome::Unusable, problem);
        if (!isRecordDigest(m_digestNid) || hashWith(m_digestNid, {}).size() != m_digest.size())
            return finishLater(Outcome::Unusable, QStringLiteral("Der Hash-Wert für den Zeitstempel fehlt."));
    } else {
        if (const QString problem = inputProblem(input); !problem.isEmpty())
            return finishLater(Outcome::Unusable, problem);
        if (input.sha256.size() != 32)
            return finishLater(Outcome::Unusable, QStringLiteral("Der SHA-256-Wert der Datei fehlt."));
    }

    const QByteArray query = buildQuery(stampedDigest(), stampedNid(), &m_nonce);
    if (query.isEmpty())
        return finishLater(Outcome::Unusable, QStringLiteral("Die Zeitstempel-Anfrage kann nicht gebildet werden (OpenSSL)."));

    m_query = query;
    m_hops = 0;
    m_timer.start(m_timeout);
    send(input.authority);
}

void Request::send(const QUrl &address)
{
    m_address = address;
    m_sending = true;
    // The reply as it is (identity): a packed one would have to be unpacked
    // first, and a broken one would look like a failed connection.
    m_post->start(address,
                  {{"Content-Type", "application/timestamp-query"},
                   {"Accept", "application/timestamp-reply"},
                   {"Accept-Encoding", "identity"}},
                  m_query, MaxReplySize);
}

QString Request::redirectProblem(const QUrl &from, const QUrl &to, int hop)
{
    const QString scheme = to.scheme().toLower();
    if (!to.isValid() || to.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("Die Zeitstempelstelle „%1“ leitet die Anfrage an „%2“ weiter; das ist keine Adresse einer "
                              "Zeitstempelstelle.")
            .arg(from.toString(), to.toString());
    if (from.scheme().toLower() == QLatin1String("https") && scheme != QLatin1String("https"))
        return QStringLiteral("Die Zeitstempelstelle „%1“ leitet die gesicherte Anfrage an die ungesicherte Adresse „%2“ "
                              "weiter; dem folgt Belegwerk nicht.")
            .arg(from.toString(), to.toString());
    if (hop > MaxRedirects)
        return QStringLiteral("Die Zeitstempelstelle „%1“ leitet die Anfrage mehr als %2-mal weiter; dem folgt Belegwerk "
                              "nicht.")
            .arg(from.toString())
            .arg(MaxRedirects);
    return {};
}

void Request::cancel()
{
    abortReply(Abort::Cancelled);
}

void Request::abortReply(Abort why)
{
    if (!m_sending || m_abort != Abort::None)
        return;
    m_abort = why;
    m_post->abort();
    replyFinished(); // this request ends at once
}

void Request::replyFinished()
{
    m_sending = false;
    m_timer.stop();
    const HttpPost::Reply &reply = m_post->reply();

    const QString address = m_input.authority.toString();
    switch (m_abort) {
    case Abort::Cancelled:
        return finish(Outcome::Cancelled, QStringLiteral("Die Zeitstempel-Anfrage wurde abgebrochen."));
    case Abort::TimedOut:
        return finish(Outcome::NoAnswer, QStringLiteral("Die Zeitstempelstelle „%1“ hat nicht innerhalb von %2 geantwortet.")
                                             .arg(address, durationText(m_timeout)));
    case Abort::TooLarge:
        return finish(Outcome::Refused, unusableReply(QStringLiteral("größer als 1 MiB")));
    case Abort::None:
        break;
    }
    if (reply.tooLarge)
        return finish(Outcome::Refused, unusableReply(QStringLiteral("größer als 1 MiB")));
    if (reply.error)
        return finish(Outcome::NoAnswer, QStringLiteral("Die Zeitstempelstelle „%1“ ist nicht erreichbar: %2.")
                                             .arg(address, networkProblem(*reply.error, reply.errorText)));

    if (const int code = reply.status; code >= 300 && code < 400) {
        // Only 307 and 308 promise that the same request may go to the new
        // address; the others would turn it into a GET without the query.
        const QByteArray location = reply.headers.value("location");
        if ((code != 307 && code != 308) || location.isEmpty())
            return finish(Outcome::NoAnswer, QStringLiteral("Die Zeitstempelstelle „%1“ leitet die Anfrage mit dem HTTP-Status %2 "
                                                            "weiter; Belegwerk folgt nur den Weiterleitungen 307 und 308.")
                                                 .arg(m_address.toString())
                                                 .arg(code));
        const QUrl target = m_address.resolved(QUrl::fromEncoded(location.trimmed()));
        if (const QString problem = redirectProblem(m_address, target, ++m_hops); !problem.isEmpty())
            return finish(Outcome::NoAnswer, problem);
        m_timer.start(m_timeout);
        return send(target);
    }
    if (reply.status != 200)
        return finish(Outcome::NoAnswer,
                      QStringLiteral("Die Zeitstempelstelle „%1“ antwortet mit dem HTTP-Status %2 %3 statt mit einem Zeitstempel.")
                          .arg(address, QString::number(reply.status), QString::fromLatin1(reply.reason))
                          .trimmed());
    // The authority answered, but not in a form that can be read as it came.
    if (const QByteArray encoding = reply.headers.value("content-encoding");
        !encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0)
        return finish(Outcome::Refused,
                      unusableReply(QStringLiteral("sie ist mit „%1“ kodiert, obwohl keine Kodierung erbeten war")
                                        .arg(QString::fromLatin1(encoding))));
    acceptReply(reply.body);
}

void Request::acceptReply(const QByteArray &body)
{
    const QString address = m_input.authority.toString();
    qsizetype length = 0;
    const ReplyPtr reply = parseReply(body, &length);
    if (!reply)
        return finish(Outcome::Refused,
                      QStringLiteral("Die Antwort der Zeitstempelstelle „%1“ ist keine Zeitstempel-Antwort (RFC 3161).").arg(address));
    if (!isGranted(reply.get()))
        return finish(Outcome::Refused, QStringLiteral("Die Zeitstempelstelle „%1“ hat keinen Zeitstempel erteilt (%2).")
                                            .arg(address, refusalText(reply.get())));
    PKCS7 *token = TS_RESP_get_token(reply.get());
    TS_TST_INFO *info = TS_RESP_get_tst_info(reply.get());
    if (token == nullptr || info == nullptr)
        return finish(Outcome::Refused,
                      QStringLiteral("Die Antwort der Zeitstempelstelle „%1“ enthält keinen Zeitstempel.").arg(address));
    if (nonceOf(info) != m_nonce)
        return finish(Outcome::Refused, QStringLiteral("Die Antwort der Zeitstempelstelle „%1“ gehört nicht zu dieser Anfrage: "
                                                       "sie trägt nicht die gesendete Nonce.")
                                            .arg(address));

    const Verdict verdict = verifyToken(token, info, stampedDigest(), TrustSources::forUser(m_input.caFile), {stampedNid(), {}});
    switch (verdict.state) {
    case Verdict::Valid:
        break;
    case Verdict::Invalid:
        return finish(Outcome::Refused,
                      QStringLiteral("Der Zeitstempel der Zeitstempelstelle „%1“ ist ungültig: %2.").arg(address, verdict.reason));
    case Verdict::Uncheckable:
        // A CA file helps unless what is missing is the authority's own
        // certificate; the reason then says so.
        return finish(Outcome::Refused,
                      QStringLiteral("Der Zeitstempel der Zeitstempelstelle „%1“ ist nicht prüfbar: %2.").arg(address, verdict.reason)
                          + (verdict.lacksAuthorityCertificate ? QString()
                                                               : QStringLiteral(" Bitte die CA-Datei dieser Stelle angeben.")));
    }

    if (m_digestOnly) {
        remember(m_input.authority, verdict.caFile);
        m_result.moment = verdict.moment;
        m_result.authority = verdict.authority;
        m_result.reply = body.left(length);
        return finish(Outcome::Saved, QStringList{QStringLiteral("Zeitpunkt: ") + momentText(verdict.moment),
                                                  QStringLiteral("Zeitstempelstelle: ") + verdict.authority});
    }
    const QString failure = FileOps::saveDurably(m_result.stampPath, body.left(length),
                                                 m_input.replaceExisting ? FileOps::IfExists::Replace : FileOps::IfExists::Fail);
    if (!failure.isEmpty()) {
        if (!m_input.replaceExisting && FileOps::nameTaken(m_result.stampPath))
            return finish(Outcome::Unusable,
                          QStringLiteral("Der Zeitstempel „%1“ besteht bereits und wird nicht ersetzt.").arg(m_result.stampPath));
        return finish(Outcome::Unusable,
                      QStringLiteral("Der Zeitstempel kann nicht als „%1“ gespeichert werden: %2").arg(m_result.stampPath, failure));
    }
    // Only the CA file that confirmed this stamp is remembered for the
    // authority: one given in vain would push out the one that works.
    remember(m_input.authority, verdict.caFile);
    m_result.moment = verdict.moment;
    m_result.authority = verdict.authority;
    QStringList lines{QStringLiteral("Zeitstempel gespeichert: ") + m_result.stampPath,
                      QStringLiteral("Zeitpunkt: ") + momentText(verdict.moment),
                      QStringLiteral("Zeitstempelstelle: ") + verdict.authority};
    if (!verdict.caFile.isEmpty() && verdict.caFile != m_input.caFile)
        lines << QStringLiteral("Geprüft mit der gemerkten CA-Datei: ") + verdict.caFile;
    if (!m_input.caFile.isEmpty() && verdict.caFile != m_input.caFile)
        lines << QStringLiteral("Die angegebene CA-Datei „%1“ bestätigt ihn nicht und wird nicht gemerkt.").arg(m_input.caFile);
    finish(Outcome::Saved, lines);
}

int Request::stampedNid() const
{
    return m_digestOnly ? m_digestNid : NID_sha256;
}

QString Request::unusableReply(const QString &why) const
{
    return QStringLiteral("Kein Zeitstempel von „%1“: die Antwort der Zeitstempelstelle ist unbrauchbar (%2).")
        .arg(m_input.authority.toString(), why);
}

void Request::finish(Outcome outcome, const QStringList &lines)
{
    m_result.outcome = outcome;
    m_result.message = lines.join(QLatin1Char('\n'));
    m_result.lines = lines;
    m_running = false;
    emit finished();
}

void Request::finishLater(Outcome outcome, const QString &message)
{
    QTimer::singleShot(0, this, [this, outcome, message] { finish(outcome, message); });
}

} // namespace TimeStamp
