#include "support/LocalTimeStampAuthority.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace testpki {

namespace {

template <class T, void (*Free)(T *)>
struct Owned
{
    explicit Owned(T *p) : ptr(p)
    {
        if (p == nullptr)
            throw std::runtime_error("OpenSSL call failed in the test authority");
    }
    ~Owned() { Free(ptr); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    T *get() const { return ptr; }
    T *ptr;
};

void require(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test authority: ") + what);
}

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    return key;
}

void addExtension(X509 *cert, X509V3_CTX *context, int nid, const char *value)
{
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
    require(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// issuer null: self-signed with key.
CertPtr makeCertificate(const char *commonName, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey, long from, long to, bool ca)
{
    CertPtr cert(X509_new());
    require(cert != nullptr, "X509_new");
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    Owned<BIGNUM, BN_free> serialNumber(BN_bin2bn(serial, sizeof serial, nullptr));
    BN_to_ASN1_INTEGER(serialNumber.get(), X509_get_serialNumber(cert.get()));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), from);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), to);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("Belegwerk-Testpraxis"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer != nullptr ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    addExtension(cert.get(), &context, NID_subject_key_identifier, "hash");
    if (ca) {
        addExtension(cert.get(), &context, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), &context, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), &context, NID_authority_key_identifier, "keyid:always");
        addExtension(cert.get(), &context, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), &context, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), &context, NID_ext_key_usage, "critical,timeStamping");
    }
    require(X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

template <class T>
QByteArray derOf(const T *object, int (*encode)(const T *, unsigned char **))
{
    unsigned char *der = nullptr;
    const int length = encode(object, &der);
    require(length > 0, "DER encoding");
    const QByteArray result(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    return result;
}

QByteArray memoryContents(BIO *bio)
{
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, length);
}

// The moment a reply is made: a fixed one, or none at all, which makes the
// reply a refusal carrying the given text.
struct Moment
{
    qint64 seconds;
    const char *refusal; // null: grant
};

int fixedTime(TS_RESP_CTX *context, void *data, long *seconds, long *microseconds)
{
    const auto *moment = static_cast<const Moment *>(data);
    if (moment->refusal != nullptr) {
        TS_RESP_CTX_set_status_info(context, TS_STATUS_REJECTION, moment->refusal);
        return 0;
    }
    *seconds = static_cast<long>(moment->seconds);
    *microseconds = 0;
    return 1;
}

} // namespace

CertificateAuthority::CertificateAuthority(const char *commonName) : key(newKey())
{
    cert = makeCertificate(commonName, key.get(), nullptr, nullptr, -10 * Year, 10 * Year, true);
}

static void writeCertificate(X509 *cert, const QString &path)
{
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    QFile file(path);
    require(file.open(QIODevice::WriteOnly) && file.write(memoryContents(bio.get())) > 0, "writing a PEM file");
}

void CertificateAuthority::writePem(const QString &path) const
{
    writeCertificate(cert.get(), path);
}

void TimeStampAuthority::writePem(const QString &path) const
{
    writeCertificate(m_cert.get(), path);
}

TimeStampAuthority::TimeStampAuthority(const char *commonName, const CertificateAuthority &ca, long validFrom, long validTo)
    : m_key(newKey())
{
    m_cert = makeCertificate(commonName, m_key.get(), ca.cert.get(), ca.key.get(), validFrom, validTo, false);
}

QByteArray TimeStampAuthority::reply(const QByteArray &query, const ReplyOptions &options) const
{
    return respond(query, options, nullptr);
}

QByteArray TimeStampAuthority::refusal(const QByteArray &query, const QByteArray &text) const
{
    return respond(query, {}, text.constData());
}

QByteArray TimeStampAuthority::replyWithoutCertificate(const QByteArray &query) const
{
    return respond(query, {}, nullptr, false);
}

QByteArray TimeStampAuthority::respond(const QByteArray &query, const ReplyOptions &options, const char *refusal,
                                       bool withCertificate) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(query.constData());
    Owned<TS_REQ, TS_REQ_free> request(d2i_TS_REQ(nullptr, &p, static_cast<long>(query.size())));
    if (!options.stampedDigest.isEmpty())
        TS_MSG_IMPRINT_set_msg(TS_REQ_get_msg_imprint(request.get()),
                               reinterpret_cast<unsigned char *>(const_cast<char *>(options.stampedDigest.constData())),
                               static_cast<int>(options.stampedDigest.size()));
    if (options.otherNonce) {
        Owned<BIGNUM, BN_free> nonce(ASN1_INTEGER_to_BN(TS_REQ_get_nonce(request.get()), nullptr));
        BN_add_word(nonce.get(), 1);
        Owned<ASN1_INTEGER, ASN1_INTEGER_free> other(BN_to_ASN1_INTEGER(nonce.get(), nullptr));
        TS_REQ_set_nonce(request.get(), other.get());
    }
    if (!withCertificate)
        TS_REQ_set_cert_req(request.get(), 0);
    Owned<BIO, BIO_free_all> requestBio(BIO_new(BIO_s_mem()));
    require(i2d_TS_REQ_bio(requestBio.get(), request.get()) == 1, "re-encoding the query");

    Owned<TS_RESP_CTX, TS_RESP_CTX_free> context(TS_RESP_CTX_new());
    require(TS_RESP_CTX_set_signer_cert(context.get(), m_cert.get()) == 1, "signer certificate");
    require(TS_RESP_CTX_set_signer_key(context.get(), m_key.get()) == 1, "signer key");
    Owned<ASN1_OBJECT, ASN1_OBJECT_free> policy(OBJ_txt2obj("1.3.6.1.4.1.4146.2.3", 1));
    TS_RESP_CTX_set_def_policy(context.get(), policy.get());
    if (options.refuse) {
        TS_RESP_CTX_add_md(context.get(), EVP_sha512());
    } else {
        TS_RESP_CTX_add_md(context.get(), EVP_sha256());
        TS_RESP_CTX_add_md(context.get(), EVP_sha512());
    }
    Moment moment{options.at.isValid() ? options.at.toSecsSinceEpoch() : 0, refusal};
    if (options.at.isValid() || moment.refusal != nullptr)
        TS_RESP_CTX_set_time_cb(context.get(), fixedTime, &moment);

    Owned<TS_RESP, TS_RESP_free> response(TS_RESP_create_response(context.get(), requestBio.get()));
    ERR_clear_error(); // a refusal leaves its cause queued
    return derOf(response.get(), i2d_TS_RESP);
}

QByteArray TimeStampAuthority::stamp(const QByteArray &digest, const QDateTime &at) const
{
    ReplyOptions options;
    options.at = at;
    return reply(queryFor(digest), options);
}

QByteArray queryFor(const QByteArray &digest)
{
    Owned<TS_REQ, TS_REQ_free> request(TS_REQ_new());
    Owned<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free> imprint(TS_MSG_IMPRINT_new());
    Owned<X509_ALGOR, X509_ALGOR_free> algorithm(X509_ALGOR_new());
    X509_ALGOR_set_md(algorithm.get(), digest.size() == 64 ? EVP_sha512() : EVP_sha256());
    TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get());
    TS_MSG_IMPRINT_set_msg(imprint.get(), reinterpret_cast<unsigned char *>(const_cast<char *>(digest.constData())),
                           static_cast<int>(digest.size()));
    TS_REQ_set_version(request.get(), 1);
    TS_REQ_set_msg_imprint(request.get(), imprint.get());
    Owned<ASN1_INTEGER, ASN1_INTEGER_free> nonce(ASN1_INTEGER_new());
    ASN1_INTEGER_set(nonce.get(), 0x5eed);
    TS_REQ_set_nonce(request.get(), nonce.get());
    TS_REQ_set_cert_req(request.get(), 1);
    return derOf(request.get(), i2d_TS_REQ);
}

QByteArray sha256Of(const QByteArray &data)
{
    unsigned char digest[32];
    unsigned int length = 0;
    require(EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &length, EVP_sha256(), nullptr) == 1,
            "EVP_Digest");
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(length));
}

} // namespace testpki

LocalHttpResponder::LocalHttpResponder(Handler handler) : m_handler(std::move(handler)), m_server(new QTcpServer(this))
{
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the test responder cannot listen on 127.0.0.1");
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

LocalHttpResponder::~LocalHttpResponder() = default;

QUrl LocalHttpResponder::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/tsa").arg(m_server->serverPort()));
}

// Reads one request (headers, then Content-Length bytes) and answers it.
void LocalHttpResponder::serve(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        QMap<QByteArray, QByteArray> headers;
        for (const QByteArray &line : buffer->left(headerEnd).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const qsizetype contentLength = headers.value("content-length").toLongLong();
        if (buffer->size() < headerEnd + 4 + contentLength)
            return;
        m_body = buffer->mid(headerEnd + 4, contentLength);
        m_headers = headers;
        m_contentType = headers.value("content-type");
        buffer->clear();
        ++m_requests;
        const Answer answer = m_handler(m_body);
        emit requestReceived();
        if (answer.silent)
            return;
        socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(answer.status)
                      + (answer.status == 200 ? " OK" : answer.location.isEmpty() ? " Internal Server Error" : " Redirect")
                      + "\r\nContent-Type: application/timestamp-reply\r\n"
                      + (answer.location.isEmpty() ? QByteArray() : "Location: " + answer.location + "\r\n")
                      + (m_contentEncoding.isEmpty() ? QByteArray() : "Content-Encoding: " + m_contentEncoding + "\r\n")
                      + "Content-Length: "
                      + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body);
        socket->disconnectFromHost();
    });
}
