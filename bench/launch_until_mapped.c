/* Starts a GUI program and reports, from outside, how long it took until its
 * first top-level window was mapped on the X display; then ends it.
 *   launch_until_mapped [--settle MS] PROGRAM [ARGS...]
 * Prints "mapped_ms N" on stdout. With --settle the program runs MS longer
 * (so a memory figure taken around this command covers a shown window). */
#include <X11/Xlib.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double NowMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    int first = 1;
    long settleMs = 0;
    if (argc > 2 && strcmp(argv[1], "--settle") == 0) {
        settleMs = atol(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        fprintf(stderr, "usage: launch_until_mapped [--settle MS] PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "launch_until_mapped: cannot open the X display\n");
        return 1;
    }
    /* Without a window manager every top-level window is a child of the root. */
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const double started = NowMs();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[first], argv + first);
        _exit(127);
    }
    const int connection = ConnectionNumber(display);
    double mapped = -1;
    while (mapped < 0) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify) {
                mapped = NowMs();
                break;
            }
        }
        if (mapped >= 0) {
            break;
        }
        if (waitpid(child, NULL, WNOHANG) == child) {
            fprintf(stderr, "launch_until_mapped: %s ended before showing a window\n", argv[first]);
            return 1;
        }
        if (NowMs() - started > 30000) {
            fprintf(stderr, "launch_until_mapped: no window within 30 s\n");
            kill(child, SIGKILL);
            return 1;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(connection, &readable);
        struct timeval wait = {0, 10000};
        select(connection + 1, &readable, NULL, NULL, &wait);
    }
    printf("mapped_ms %.1f\n", mapped - started);
    fflush(stdout);
    if (settleMs > 0) {
        usleep((useconds_t)settleMs * 1000);
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    XCloseDisplay(display);
    return 0;
}
