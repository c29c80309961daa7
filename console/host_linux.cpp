// The console twin on Linux: main, stdio output, the busy notice, the
// signals that end it.
#include "host.h"

#include "console_twin.h"
#include "ending_signals_linux.h"
#include "output_file.h"
#include "recorded_runs.h"
#include "whole_number.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr const char* EraseLine = "\r\033[K";
volatile std::sig_atomic_t busyNoticeShown = 0;

void HideBusy()
{
    if (busyNoticeShown) {
        std::fputs(EraseLine, stderr);
        std::fflush(stderr);
        busyNoticeShown = 0;
    }
}

volatile std::sig_atomic_t stopFirst = 0;

void OnInterrupt(int signal)
{
    // The first Ctrl-C of a measurement that can stop early: the report of
    // what was measured still comes.
    if (stopFirst && signal == SIGINT && !StopRequested()) {
        RequestStop();
        constexpr const char* Note = "\n(stopping after the sleep in progress; Ctrl-C again ends at once)\n";
        [[maybe_unused]] auto ignored = write(STDERR_FILENO, Note, std::strlen(Note));
        return;
    }
    if (busyNoticeShown) {
        [[maybe_unused]] auto ignored = write(STDERR_FILENO, EraseLine, std::strlen(EraseLine));
    }
    AbandonAllOutputFiles();
    // The timer slack is this thread's own and ends with it. End the way an
    // interrupted program should, with the signal's own status (raised
    // again once this handler returns, which holds it back until then).
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

bool outClosed = false;

// A descriptor 0 to 2 that was closed would be the next file opened, and an
// output file would take in what is meant for the stream. Each is held by
// /dev/null opened the other way, so that using it fails as a closed one.
void HoldClosedStandardStreams()
{
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) == -1 && errno == EBADF) {
            [[maybe_unused]] const int held =
                open("/dev/null", (stream == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
            outClosed = outClosed || stream == STDOUT_FILENO;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    HoldClosedStandardStreams();
    return RunConsoleTwin(std::vector<std::string>(argv + 1, argv + argc), SystemHost());
}

bool WriteOut(const std::string& utf8, std::string& why)
{
    HideBusy();
    errno = 0;
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stdout) == utf8.size() && std::fflush(stdout) == 0;
    if (!written) {
        why = std::strerror(errno != 0 ? errno : EIO);
    }
    return written;
}

void WriteErr(const std::string& utf8)
{
    HideBusy();
    std::fputs(utf8.c_str(), stderr);
    std::fflush(stderr);
}

void ShowBusy(bool busy)
{
    if (!busy) {
        HideBusy();
    } else if (!busyNoticeShown && isatty(STDERR_FILENO) == 1) {
        std::fputs(BusyNotice, stderr);
        std::fflush(stderr);
        busyNoticeShown = 1;
    }
}

std::size_t TerminalColumns(bool err)
{
    const int stream = err ? STDERR_FILENO : STDOUT_FILENO;
    if (isatty(stream) != 1) {
        return 0;
    }
    winsize size{};
    if (ioctl(stream, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    // A terminal that gives no width (a serial line, a bare pseudo-terminal):
    // the one the shell was told, else 80.
    const char* told = std::getenv("COLUMNS");
    std::uint64_t columns = 0;
    return told != nullptr && ParseWhole(told, 5, 1, 65535, columns) ? static_cast<std::size_t>(columns) : 80;
}

bool OutIsOpen()
{
    return !outClosed;
}

void EndOnInterrupt(bool stopEarly)
{
    stopFirst = stopEarly ? 1 : 0;
    for (const int signal : EndingSignals) {
        // One ignored from the start (nohup's SIGHUP, a service's SIGPIPE, a
        // background job's SIGQUIT) stays so; Ctrl-C and SIGTERM always end it.
        struct sigaction before { };
        if (signal != SIGINT && signal != SIGTERM && sigaction(signal, nullptr, &before) == 0 &&
            before.sa_handler == SIG_IGN) {
            continue;
        }
        std::signal(signal, OnInterrupt);
    }
}
