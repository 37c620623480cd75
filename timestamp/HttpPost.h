// One HTTP/1.1 POST and its reply, read with a bounded buffer. Qt's network
// access reads a chunked reply on a thread of its own as fast as it comes,
// whatever the reader's buffer size, so a hostile server could fill memory
// long before a limit on the received bytes is looked at. Here the socket's
// own read buffer is small, the body is taken as it arrives, and the reply
// ends the moment it is longer than the limit or announces that it will be.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <optional>
#include <QUrl>

class QSslSocket;

namespace TimeStamp {

class HttpPost : public QObject
{
    Q_OBJECT

public:
    struct Reply
    {
        int status = 0;
        QByteArray reason;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        bool tooLarge = false; // more than the limit came or was announced
        // Set when the exchange failed before the reply was whole.
        std::optional<QAbstractSocket::SocketError> error;
        QString errorText;
    };

    explicit HttpPost(QObject *parent = nullptr);
    ~HttpPost() override;

    // Sends body to url (http or https, TLS with the system's trust) with
    // the given extra headers; finished() follows, also on failure.
    void start(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body, qint64 limit);
    // Ends the exchange at once, without finished().
    void abort();
    const Reply &reply() const { return m_reply; }

signals:
    void finished();
    // Body bytes so far.
    void progress(qint64 received, qint64 total);

private:
    void readArrived();
    // Parses what is buffered; false when more must come first.
    bool parseHead();
    bool parseBody();
    void failed(QAbstractSocket::SocketError error);
    void done();
    bool append(const QByteArray &data);

    enum class Stage { Head, Length, Chunks, UntilClose, Done };
    QSslSocket *m_socket = nullptr;
    QByteArray m_in;
    Stage m_stage = Stage::Head;
    qint64 m_limit = 0;
    qint64 m_remaining = 0; // of the body (Length) or of the current chunk (Chunks, -1: at a size line)
    bool m_trailers = false;
    Reply m_reply;
};

} // namespace TimeStamp
