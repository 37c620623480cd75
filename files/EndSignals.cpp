#include "files/EndSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace {

// The kept names. A place is filled before it is marked Kept, so that a
// handler that interrupts the filling skips it. Everything a handler
// touches is async-signal-safe: atomics, unlink, write, sigaction, raise.
enum PlaceState : int { Free, Filling, Kept };
struct Place
{
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};
constexpr int PlaceCount = 16;
Place places[PlaceCount];

std::atomic<int> firstQuitSignal{0};
int wakeUp[2] = {-1, -1}; // the handler writes, the event loop reads
EndSignals *theInstance = nullptr;

void removeKept()
{
    for (Place &place : places)
        if (place.state.load() == Kept)
            ::unlink(place.path);
}

// Asks the program to end. A second request ends it at once.
extern "C" void onQuitSignal(int signalNumber)
{
    const int savedErrno = errno;
    removeKept();
    int none = 0;
    if (firstQuitSignal.compare_exchange_strong(none, signalNumber)) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(wakeUp[1], &byte, 1);
    } else {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        ::sigaction(signalNumber, &standard, nullptr);
        ::raise(signalNumber);
    }
    errno = savedErrno;
}

// Every other signal that ends the program: SA_RESETHAND has put back the
// default action by now, and SA_NODEFER lets the raised signal end the
// program at once, as it would have without this handler.
extern "C" void onEndingSignal(int signalNumber)
{
    removeKept();
    ::raise(signalNumber);
}

bool hasDefaultAction(int signalNumber)
{
    struct sigaction current {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
        && current.sa_handler == SIG_DFL;
}

void installHandler(int signalNumber, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

void installHandlers()
{
    if (::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0)
        wakeUp[0] = wakeUp[1] = -1;
    for (const int quit : {SIGTERM, SIGINT, SIGHUP})
        if (hasDefaultAction(quit))
            installHandler(quit, onQuitSignal, SA_RESTART);
    // The signals whose default action ends the process; SIGKILL and
    // SIGSTOP cannot be caught.
    const int ending[] = {SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
                          SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};
    for (const int signalNumber : ending)
        if (hasDefaultAction(signalNumber))
            installHandler(signalNumber, onEndingSignal, SA_RESETHAND | SA_NODEFER);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        if (hasDefaultAction(signalNumber))
            installHandler(signalNumber, onEndingSignal, SA_RESETHAND | SA_NODEFER);
}

} // namespace

EndSignals::EndSignals()
{
    if (wakeUp[0] >= 0) {
        m_notifier = new QSocketNotifier(wakeUp[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readPipe);
    }
}

EndSignals &EndSignals::install()
{
    static const bool handlersInstalled = (installHandlers(), true);
    (void)handlersInstalled;
    if (!theInstance) {
        theInstance = new EndSignals;
        // Goes with the application object.
        theInstance->setParent(QCoreApplication::instance());
        connect(theInstance, &QObject::destroyed, [] { theInstance = nullptr; });
    }
    return *theInstance;
}

EndSignals *EndSignals::instance()
{
    return theInstance;
}

int EndSignals::received()
{
    return firstQuitSignal.load();
}

void EndSignals::readPipe()
{
    unsigned char byte = 0;
    while (::read(wakeUp[0], &byte, 1) == 1)
        emit ending(byte);
}

int EndSignals::keep(const QByteArray &nativePath)
{
    if (nativePath.size() >= PATH_MAX)
        return -1;
    for (int ticket = 0; ticket < PlaceCount; ++ticket) {
        int free = Free;
        if (places[ticket].state.compare_exchange_strong(free, Filling)) {
            std::memcpy(places[ticket].path, nativePath.constData(), size_t(nativePath.size()) + 1);
            places[ticket].state.store(Kept);
            return ticket;
        }
    }
    return -1;
}

void EndSignals::forget(int ticket)
{
    if (ticket >= 0 && ticket < PlaceCount)
        places[ticket].state.store(Free);
}
