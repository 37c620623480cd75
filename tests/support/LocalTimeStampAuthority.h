// A time-stamp authority made at test time: a throw-away CA, time-stamping
// certificates under it, replies from OpenSSL's TS API, and a small HTTP
// responder on 127.0.0.1 that serves them. Link with OpenSSL::Crypto and
// Qt6::Network.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace testpki {

struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertFree
{
    void operator()(X509 *cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

constexpr long Day = 24L * 60 * 60;
constexpr long Year = 365 * Day;

// A self-signed CA, valid from ten years ago to ten years ahead.
struct CertificateAuthority
{
    explicit CertificateAuthority(const char *commonName);
    void writePem(const QString &path) const;

    KeyPtr key;
    CertPtr cert;
};

// How a reply departs from a faithful one.
struct ReplyOptions
{
    QByteArray stampedDigest;   // stamp this SHA-256 instead of the query's
    bool otherNonce = false;    // answer with a nonce other than the query's
    bool refuse = false;        // accept SHA-512 only, so a SHA-256 query is rejected
    QDateTime at;               // genTime; invalid: now
};

// A time-stamping certificate (extended key usage timeStamping, critical)
// issued by ca, valid from validFrom to validTo seconds relative to now.
class TimeStampAuthority
{
public:
    TimeStampAuthority(const char *commonName, const CertificateAuthority &ca, long validFrom = -Year, long validTo = Year);

    // The DER reply to a DER query.
    QByteArray reply(const QByteArray &query, const ReplyOptions &options = {}) const;
    // A refusal of the query that carries the authority's own words.
    QByteArray refusal(const QByteArray &query, const QByteArray &text) const;
    // The reply without the authority's certificate, whatever the query asks.
    QByteArray replyWithoutCertificate(const QByteArray &query) const;
    // A stamp on a SHA-256 (or, 64 bytes long, a SHA-512) digest as the
    // command would ask for it, at the given moment.
    QByteArray stamp(const QByteArray &digest, const QDateTime &at = {}) const;
    // The authority's own certificate, in PEM form.
    void writePem(const QString &path) const;

private:
    QByteArray respond(const QByteArray &query, const ReplyOptions &options, const char *refusal,
                       bool withCertificate = true) const;

    KeyPtr m_key;
    CertPtr m_cert;
};

// The authorities the time-stamp tests share, made once per test program:
// the test CA with its authority, one whose certificate expired a year ago,
// and one under a CA that nobody trusts.
struct Pki
{
    CertificateAuthority ca{"Belegwerk-Test-CA"};
    TimeStampAuthority tsa{"Test-Zeitstempelstelle", ca};
    // Valid from three years ago until a year ago.
    TimeStampAuthority retired{"Frühere Zeitstempelstelle", ca, -3 * Year, -Year};
    // Under a CA that nobody here trusts.
    CertificateAuthority foreignCa{"Fremde CA"};
    TimeStampAuthority foreign{"Fremde Zeitstempelstelle", foreignCa};
};

inline const Pki &pki()
{
    static const Pki shared;
    return shared;
}

// A DER query for a SHA-256 digest (a SHA-512 one when it is 64 bytes long)
// with a nonce, asking for the certificate.
QByteArray queryFor(const QByteArray &digest);

QByteArray sha256Of(const QByteArray &data);

} // namespace testpki

// Answers HTTP POSTs on 127.0.0.1 with what handler returns. A silent
// answer keeps the connection open and says nothing.
class LocalHttpResponder : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        bool silent = false;
        QByteArray location{}; // a Location header, for a redirect
    };
    using Handler = std::function<Answer(const QByteArray &body)>;

    explicit LocalHttpResponder(Handler handler);
    ~LocalHttpResponder() override;

    QUrl url() const;
    int requestCount() const { return m_requests; }
    QByteArray lastContentType() const { return m_contentType; }
    QByteArray lastBody() const { return m_body; }
    // A header of the last request (name in lower case); empty when missing.
    QByteArray lastHeader(const QByteArray &name) const { return m_headers.value(name); }
    // Every answer from now on says that its body is in this encoding
    // (Content-Encoding), whatever the request asked for.
    void setContentEncoding(const QByteArray &encoding) { m_contentEncoding = encoding; }

signals:
    void requestReceived();

private:
    void serve(QTcpSocket *socket);

    Handler m_handler;
    QTcpServer *m_server;
    int m_requests = 0;
    QByteArray m_contentType;
    QByteArray m_body;
    QMap<QByteArray, QByteArray> m_headers;
    QByteArray m_contentEncoding;
};
