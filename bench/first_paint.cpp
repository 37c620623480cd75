// first-paint COMMAND [ARG...]: the milliseconds from the start of COMMAND
// to the first Expose of a window it maps, on the X display of $DISPLAY.
// The program is ended (SIGTERM) once that is seen. Prints one number, or
// nothing and status 1 when no window was exposed within 20 seconds.
//
// Any client may ask for another client's Expose events: this one asks for
// the creation of every top-level window (SubstructureNotify on the root),
// and for the Expose of each window so created.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: first-paint COMMAND [ARG...]\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "first-paint: no display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ConnectionNumber(display));
        ::execvp(argv[1], argv + 1);
        ::_exit(127);
    }

    int status = 1;
    const Clock::time_point deadline = start + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        if (!XPending(display)) {
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            ::poll(&p, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == CreateNotify) {
            XSelectInput(display, event.xcreatewindow.window, ExposureMask);
            XFlush(display);
        } else if (event.type == Expose) {
            const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::printf("%.1f\n", ms);
            status = 0;
            break;
        }
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return status;
}
