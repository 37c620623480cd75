// Asking a time-stamp authority (RFC 3161 over HTTP or HTTPS) for a stamp on
// a file's SHA-256, checking its reply and keeping it beside the file as
// "<file>____.tsr". Only the digest leaves the computer, never the file.
//
// Asynchronous, for a window as for the command line:
//     auto *request = new TimeStamp::Request(this);
//     connect(request, &TimeStamp::Request::progress, ...);
//     connect(request, &TimeStamp::Request::finished, this, [=] { show(request->result()); });
//     request->start({url, path, sha256, caFile, replaceExisting});
// finished() follows every start() exactly once, never from within start();
// cancel() ends a running request with the outcome Cancelled.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>


namespace TimeStamp {

class HttpPost;

class Request : public QObject
{
    Q_OBJECT

public:
    struct Input
    {
        QUrl authority;               // http:// or https://
        QString dataPath;             // the stamp goes to dataPath + "____.tsr"
        QByteArray sha256;            // the file's SHA-256 as already computed, 32 bytes
        QString caFile;               // tried first when checking the reply; may be empty
        bool replaceExisting = false; // else an existing stamp file refuses the request
    };

    enum class Outcome {
        Saved,     // the stamp was granted, checked and saved (for a digest: kept in the result)
        Refused,   // the authority refused, or its reply is unusable or failed a check
        NoAnswer,  // no reply: unreachable, time-out or HTTP error
        Unusable,  // bad input, an existing stamp file, or the save failed
        Cancelled, // cancel() was called
    };

    struct Result
    {
        Outcome outcome = Outcome::Unusable;
        QString message;   // German; for Saved the file, the moment and the authority
        // The message's lines. A name from outside inside a line may hold a
        // line break of its own: whoever writes the lines one by one (to a
        // terminal) takes them from here rather than splitting message.
        QStringList lines;
        QString stampPath; // where the stamp was, or would have been, saved
        QDateTime moment;  // Saved: the stamp's time (UTC)
        QString authority; // Saved: the authority's name from its certificate
        QByteArray reply;  // Saved, for a digest: the reply, checked
    };

    static constexpr std::chrono::milliseconds DefaultTimeout{30000};

    explicit Request(QObject *parent = nullptr);
    ~Request() override;

    // How long to wait for the whole reply; takes effect at the next start().
    void setTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // What start() would refuse in input before anything is sent (address,
    // CA file, an existing stamp file), as a German sentence; empty when
    // nothing. The digest is not looked at, so a caller can ask before
    // reading a large file.
    static QString inputProblem(const Input &input);
    // Whether url is an authority's address (http:// or https://); else a
    // German sentence.
    static QString addressProblem(const QUrl &url);
    // What keeps a stamp for the file at dataPath from being saved, as a
    // German sentence; empty when nothing does. Asked before the authority
    // is, since a stamp it grants costs (with some authorities, money) even
    // when it cannot be kept: the name is free unless replaceExisting (a
    // link counts, dangling or not), the folder takes a temporary file with
    // room for a reply, and the name fits the file system.
    static QString saveProblem(const QString &dataPath, bool replaceExisting);

    // The German refusal of a redirect from one address to another as the
    // hop-th redirect of a request, empty when it may be followed: to an
    // http or https address, never from https to http, at most
    // MaxRedirects times.
    static constexpr int MaxRedirects = 3;
    static QString redirectProblem(const QUrl &from, const QUrl &to, int hop);

    void start(const Input &input);
    // A stamp on a digest for evidence records rather than on a file: digest
    // under digestNid (an OpenSSL NID) is stamped and the checked reply kept
    // in Result::reply; nothing is saved.
    void startDigest(const QUrl &authority, const QString &caFile, const QByteArray &digest, int digestNid);
    void cancel();
    bool isRunning() const { return m_running; }
    const Result &result() const { return m_result; }

signals:
    // Bytes of the reply received so far and expected (-1 when not known).
    void progress(qint64 received, qint64 total);
    void finished();

private:
    enum class Abort { None, Cancelled, TimedOut, TooLarge };

    void begin(const Input &input);
    // Posts the query to address (the authority's, or one it redirected to).
    void send(const QUrl &address);
    void replyFinished();
    void abortReply(Abort why);
    void finish(Outcome outcome, const QString &message) { finish(outcome, QStringList{message}); }
    void finish(Outcome outcome, const QStringList &lines);
    void finishLater(Outcome outcome, const QString &message);
    void acceptReply(const QByteArray &body);
    // What is stamped: the file's SHA-256, or the digest given.
    const QByteArray &stampedDigest() const { return m_digestOnly ? m_digest : m_input.sha256; }
    int stampedNid() const;
    // The refusal of a reply that came but cannot be used, and why.
    QString unusableReply(const QString &why) const;

    HttpPost *m_post;
    bool m_sending = false;
    QTimer m_timer;
    std::chrono::milliseconds m_timeout = DefaultTimeout;
    Input m_input;
    bool m_digestOnly = false;
    QByteArray m_digest;
    int m_digestNid = 0;
    Result m_result;
    QByteArray m_nonce; // ours, as a big-endian magnitude without leading zeros
    QByteArray m_query;
    QUrl m_address;     // where the query went last
    int m_hops = 0;
    bool m_running = false;
    Abort m_abort = Abort::None;
};

} // namespace TimeStamp
