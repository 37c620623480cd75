// The program's end by a signal. SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C,
// a closed terminal) ask the program to end: their handler only notes the
// signal and wakes the event loop through a pipe, and ending() is emitted
// there, where the running work can be stopped and the program can quit
// through its event loop. Every other signal that would end the program
// ends it as before, but first removes the temporary files that are kept
// here by name; so do the three above, at once, in case the event loop is
// stuck.
#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

class EndSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers, once; a signal that is ignored (a program
    // started with nohup ignores SIGHUP) stays ignored. Call it after the
    // application object exists: ending() comes through its event loop.
    static EndSignals &install();
    // The object installed, or nullptr.
    static EndSignals *instance();
    // The first of SIGTERM, SIGINT and SIGHUP that came, or 0. A second one
    // ends the program at once, as it would without these handlers.
    static int received();

    // A name that the handlers remove when a signal ends the program, for a
    // temporary file that must not outlive it. keep() gives a ticket, or -1
    // when all places are taken; forget() takes the name off again.
    static int keep(const QByteArray &nativePath);
    static void forget(int ticket);

signals:
    // On the thread that called install(), once: for the first of SIGTERM,
    // SIGINT and SIGHUP.
    void ending(int signalNumber);

private:
    EndSignals();
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
