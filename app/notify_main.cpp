// belegwerk-archiv-melden [--wartezeit SECONDS] FOLDER: the monthly check's
// run (belegwerk-digest --check FOLDER --json, its lines passed on to the
// journal) and, when it finds a difference or cannot check a sheet, a desktop
// notification that names the counts and offers to open the archive window
// on the folder (belegwerk --archiv FOLDER). It waits for that up to 10
// minutes, or as many seconds as --wartezeit gives, then ends.
// Without a session bus or a notification service, or when the time is up,
// the same stands on standard error, in the journal. An unchanged archive
// shows nothing. Only this program links QtDBus: a plain run loads no D-Bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace {

// How long a call on the bus may take before the journal gets the message instead.
constexpr int CallTimeoutMs = 5000;
// How long the notification waits for its action unless --wartezeit says
// otherwise, and the longest wait that option takes (a day).
constexpr int DefaultWaitSeconds = 10 * 60;
constexpr int LongestWaitSeconds = 24 * 60 * 60;

// The call's folder and wait, or nullopt for a wrong call.
struct Call
{
    QString folder;
    int waitSeconds = DefaultWaitSeconds;
};

std::optional<Call> callOf(const QStringList &args)
{
    Call call;
    QStringList rest = args.mid(1);
    if (rest.size() == 3 && rest[0] == QLatin1String("--wartezeit")) {
        bool number = false;
        call.waitSeconds = rest[1].toInt(&number);
        if (!number || call.waitSeconds < 1 || call.waitSeconds > LongestWaitSeconds)
            return std::nullopt;
        rest = rest.mid(2);
    }
    if (rest.size() != 1 || rest[0].startsWith(QLatin1String("--")))
        return std::nullopt;
    call.folder = rest[0];
    return call;
}

// The program beside this one in bin/ (the build tree has it in app/ too).
QString sibling(const char *name)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const QString program = n > 0 ? QFile::decodeName(QByteArray(self, int(n))) : QString();
    return program.left(program.lastIndexOf(QLatin1Char('/')) + 1) + QLatin1String(name);
}

void say(const QString &text)
{
    std::fputs(("belegwerk-archiv-melden: " + text + '\n').toUtf8().constData(), stderr);
}

// Waits for the user's answer to one notification.
class Answer : public QObject
{
    Q_OBJECT
public:
    uint id = 0;
    bool opened = false;
    QEventLoop *loop = nullptr;
public slots:
    void actionInvoked(uint notification, const QString &)
    {
        if (notification != id)
            return;
        opened = true;
        loop->quit();
    }
    void closed(uint notification, uint)
    {
        if (notification == id)
            loop->quit();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    const std::optional<Call> call = callOf(args);
    if (!call) {
        say(QStringLiteral("Aufruf: belegwerk-archiv-melden [--wartezeit SEKUNDEN] ORDNER (Wartezeit 1 bis %1 Sekunden)")
                .arg(LongestWaitSeconds));
        return 2;
    }
    const QString folder = call->folder;
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(sibling("belegwerk-digest"), {QStringLiteral("--check"), folder, QStringLiteral("--json")});
    if (!run.waitForStarted(-1)) {
        say(QStringLiteral("belegwerk-digest lässt sich nicht starten."));
        return 2;
    }
    QJsonObject summary;
    QByteArray pending;
    const auto take = [&] {
        pending += run.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end + 1);
            pending.remove(0, end + 1);
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value(QStringLiteral("art")).toString() == QLatin1String("summe"))
                summary = object;
        }
        std::fflush(stdout);
    };
    QObject::connect(&run, &QProcess::readyReadStandardOutput, take);
    run.waitForFinished(-1);
    take();
    const int status = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : 2;
    if (status == 0)
        return 0;

    const int differs = summary.value(QStringLiteral("abweichend")).toInt();
    const int uncheckable = summary.value(QStringLiteral("nicht_pruefbar")).toInt();
    const QString title = QStringLiteral("Belegwerk: Archiv %1").arg(folder);
    const QString body = summary.isEmpty()
        ? QStringLiteral("Die Prüfung des Archivs konnte nicht durchgeführt werden.")
        : QStringLiteral("Abweichend: %1, nicht prüfbar: %2 von %3 Belegen.")
              .arg(differs)
              .arg(uncheckable)
              .arg(summary.value(QStringLiteral("belege")).toInt());

    // Only the address the session names: no autolaunch of a bus, and every
    // call with a short time-out, so that a run without a desktop never waits.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QString fallback = title + QStringLiteral(": ") + body
        + QStringLiteral(" Keine Benachrichtigung möglich; öffnen mit: belegwerk --archiv ") + folder;
    if (address.trimmed().isEmpty()) {
        say(fallback);
        return status;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(address),
                                                        QStringLiteral("belegwerk-archiv-melden"));
    if (!bus.isConnected()) {
        say(fallback);
        return status;
    }
    // Listening before the call, so that no quick answer is missed.
    QEventLoop loop;
    Answer answer;
    answer.loop = &loop;
    bus.connect(QString(), QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
                QStringLiteral("ActionInvoked"), &answer, SLOT(actionInvoked(uint, QString)));
    bus.connect(QString(), QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
                QStringLiteral("NotificationClosed"), &answer, SLOT(closed(uint, uint)));
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify.setAutoStartService(false);
    notify << QStringLiteral("Belegwerk") << uint(0) << QStringLiteral("dialog-warning") << title << body
           << QStringList{QStringLiteral("default"), QStringLiteral("Archiv öffnen"), QStringLiteral("oeffnen"),
                          QStringLiteral("Archiv öffnen")}
           << QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(uchar(2))}} << int(0);
    const QDBusReply<uint> shown = bus.call(notify, QDBus::Block, CallTimeoutMs);
    if (!shown.isValid()) {
        say(fallback);
        return status;
    }
    answer.id = shown.value();
    QTimer::singleShot(std::chrono::seconds(call->waitSeconds), &loop, &QEventLoop::quit); // then the journal has it

    loop.exec();
    if (answer.opened) {
        if (!QProcess::startDetached(sibling("belegwerk"), {QStringLiteral("--archiv"), folder}))
            say(QStringLiteral("belegwerk lässt sich nicht starten."));
    } else {
        say(title + QStringLiteral(": ") + body + QStringLiteral(" Öffnen mit: belegwerk --archiv ") + folder);
    }
    return status;
}

#include "notify_main.moc"
