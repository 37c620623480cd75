// A stand-in for the desktop's notification service on a test's own session
// bus: it owns org.freedesktop.Notifications, writes each Notify call as one
// line (summary, body, actions joined by "|") to the file named by its first
// argument, prints "bereit" once it owns the name, and answers every
// notification after a moment (100 ms, or the milliseconds of an optional
// third argument): with ActionInvoked(id, ACTION) for the second argument
// ACTION, or NotificationClosed(id, 2) for "schliessen".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>

class Notifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QString record;
    QString answer;
    int delayMs = 100;

public slots:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        QFile file(record);
        if (file.open(QIODevice::Append))
            file.write((summary + '\t' + body + '\t' + actions.join('|') + '\n').toUtf8());
        const uint id = ++m_last;
        QTimer::singleShot(delayMs, this, [this, id] {
            QDBusMessage signal = answer == QLatin1String("schliessen")
                ? QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                             QStringLiteral("org.freedesktop.Notifications"),
                                             QStringLiteral("NotificationClosed"))
                      << id << uint(2)
                : QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                             QStringLiteral("org.freedesktop.Notifications"),
                                             QStringLiteral("ActionInvoked"))
                      << id << answer;
            QDBusConnection::sessionBus().send(signal);
        });
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

private:
    uint m_last = 0;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4)
        return 2;
    Notifications service;
    service.record = QString::fromLocal8Bit(argv[1]);
    service.answer = QString::fromLocal8Bit(argv[2]);
    if (argc == 4)
        service.delayMs = QByteArray(argv[3]).toInt();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                            QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        return 1;
    std::puts("bereit");
    std::fflush(stdout);
    return app.exec();
}

#include "NotificationStandIn.moc"
