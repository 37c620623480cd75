#include "timestamp/HttpPost.h"

#include <QSslSocket>

namespace TimeStamp {

namespace {

// What the socket may hold before it is read: the kernel keeps the rest, and
// the sender waits.
constexpr qint64 SocketBuffer = 64 << 10;
// A reply's status line and headers together.
constexpr qsizetype MaxHead = 64 << 10;

} // namespace

HttpPost::HttpPost(QObject *parent) : QObject(parent) {}

HttpPost::~HttpPost()
{
    abort();
}

void HttpPost::start(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body,
                     qint64 limit)
{
    abort();
    m_reply = {};
    m_in.clear();
    m_stage = Stage::Head;
    m_limit = limit;
    m_trailers = false;
    m_socket = new QSslSocket(this);
    m_socket->setReadBufferSize(SocketBuffer);
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const quint16 port = quint16(url.port(secure ? 443 : 80));

    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    QByteArray request = "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : headers)
        request += name + ": " + value + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;

    connect(m_socket, &QSslSocket::readyRead, this, &HttpPost::readArrived);
    connect(m_socket, &QSslSocket::errorOccurred, this, &HttpPost::failed);
    connect(m_socket, &QSslSocket::disconnected, this, [this] {
        readArrived();
        if (m_stage == Stage::UntilClose)
            done();
        else if (m_stage != Stage::Done)
            failed(QAbstractSocket::RemoteHostClosedError);
    });
    const auto send = [this, request] { m_socket->write(request); };
    if (secure) {
        connect(m_socket, &QSslSocket::encrypted, this, send);
        m_socket->connectToHostEncrypted(url.host(), port);
    } else {
        connect(m_socket, &QSslSocket::connected, this, send);
        m_socket->connectToHost(url.host(), port);
    }
}

void HttpPost::abort()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void HttpPost::failed(QAbstractSocket::SocketError error)
{
    if (!m_socket || m_stage == Stage::Done)
        return;
    // A server that closes after a reply without length has sent it whole.
    if (error == QAbstractSocket::RemoteHostClosedError && m_stage == Stage::UntilClose) {
        readArrived();
        return done();
    }
    m_reply.error = error;
    m_reply.errorText = m_socket->errorString();
    m_stage = Stage::Done;
    abort();
    emit finished();
}

void HttpPost::done()
{
    if (m_stage == Stage::Done && !m_socket)
        return;
    m_stage = Stage::Done;
    abort();
    emit finished();
}

bool HttpPost::append(const QByteArray &data)
{
    if (m_reply.body.size() + data.size() > m_limit) {
        m_reply.tooLarge = true;
        done();
        return false;
    }
    m_reply.body += data;
    if (!data.isEmpty())
        emit progress(m_reply.body.size(), m_reply.headers.value("content-length", "-1").toLongLong());
    return true;
}

void HttpPost::readArrived()
{
    while (m_socket && m_stage != Stage::Done) {
        const QByteArray data = m_socket->read(SocketBuffer);
        if (data.isEmpty())
            break;
        m_in += data;
        if ((m_stage == Stage::Head && !parseHead()) || !m_socket)
            continue;
        if (m_stage != Stage::Head && m_stage != Stage::Done && !parseBody())
            return;
    }
}

bool HttpPost::parseHead()
{
    for (;;) {
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_in.size() > MaxHead)
                failed(QAbstractSocket::UnknownSocketError);
            return false;
        }
        const QList<QByteArray> lines = m_in.left(end).split('\n');
        m_in.remove(0, end + 4);
        const QList<QByteArray> status = lines.first().trimmed().split(' ');
        if (status.size() < 2 || !status[0].startsWith("HTTP/1.")) {
            failed(QAbstractSocket::UnknownSocketError);
            return false;
        }
        m_reply.status = status[1].toInt();
        m_reply.reason = status.mid(2).join(' ');
        m_reply.headers.clear();
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                m_reply.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        if (m_reply.status >= 100 && m_reply.status < 200)
            continue; // an interim reply; the real one follows
        break;
    }
    const QByteArray coding = m_reply.headers.value("transfer-encoding").toLower();
    bool known = false;
    const qint64 length = m_reply.headers.value("content-length").toLongLong(&known);
    if (!coding.isEmpty() && coding != "identity") {
        m_stage = Stage::Chunks;
        m_remaining = -1;
    } else if (known) {
        // Announced too large: ended before a byte of it is read.
        if (length > m_limit) {
            m_reply.tooLarge = true;
            done();
            return false;
        }
        m_stage = Stage::Length;
        m_remaining = length;
    } else {
        m_stage = Stage::UntilClose;
    }
    return true;
}

bool HttpPost::parseBody()
{
    switch (m_stage) {
    case Stage::UntilClose: {
        const QByteArray data = std::exchange(m_in, {});
        return append(data);
    }
    case Stage::Length: {
        const QByteArray data = m_in.left(m_remaining);
        m_in.remove(0, data.size());
        m_remaining -= data.size();
        if (!append(data))
            return false;
        if (m_remaining == 0)
            done();
        return true;
    }
    case Stage::Chunks:
        for (;;) {
            if (m_remaining < 0) {
                const qsizetype end = m_in.indexOf("\r\n");
                if (end < 0)
                    return true;
                const QByteArray line = m_in.left(end);
                m_in.remove(0, end + 2);
                if (m_trailers) {
                    if (line.isEmpty()) {
                        done();
                        return true;
                    }
                    continue;
                }
                bool ok = false;
                const qint64 size = line.split(';').first().trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0) {
                    failed(QAbstractSocket::UnknownSocketError);
                    return false;
                }
                if (size == 0) {
                    m_trailers = true;
                    continue;
                }
                if (m_reply.body.size() + size > m_limit) {
                    m_reply.tooLarge = true;
                    done();
                    return false;
                }
                m_remaining = size + 2; // the chunk and its line end
            }
            if (m_in.isEmpty())
                return true;
            const qint64 take = std::min<qint64>(m_remaining, m_in.size());
            const qint64 data = std::max<qint64>(0, std::min<qint64>(take, m_remaining - 2));
            if (!append(m_in.left(data)))
                return false;
            m_in.remove(0, take);
            m_remaining -= take;
            if (m_remaining == 0)
                m_remaining = -1;
        }
    case Stage::Head:
    case Stage::Done:
        break;
    }
    return true;
}

} // namespace TimeStamp
