// The console twin of the window: one test run, its six lines on stdout.
#include "test_run.h"
#include "version.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* ProgramName = "sleep-accuracy-cli";
constexpr const char* Version = SLEEP_ACCURACY_VERSION;

// The busy notice is a transient line on stderr, shown only on a terminal and
// erased before each result line so the two streams never mix on screen.
constexpr const char* BusyNotice = "测试中… (Ctrl-C 取消)";
constexpr const char* EraseLine = "\r\033[K";

volatile std::sig_atomic_t busyNoticeShown = 0;

class ConsoleView final : public RunView {
public:
    ConsoleView(bool raise, bool showBusy) : raise_(raise), showBusy_(showBusy) {}

    void SetCaption(const std::string& text) override
    {
        busy_ = text == BusyCaption;
        if (busy_) {
            ShowBusy();
        } else {
            HideBusy();
        }
    }
    void SetStartEnabled(bool) override {}
    bool IsTimeBeginPeriodChecked() override { return raise_; }
    void ClearOutput() override {}
    void PrintLine(const std::string& text) override
    {
        HideBusy();
        std::fputs(text.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        if (std::ferror(stdout)) {
            throw std::runtime_error(std::string("cannot write to standard output: ") +
                                     std::strerror(errno));
        }
        if (busy_) {
            ShowBusy();
        }
    }
    void PumpEvents() override {}

private:
    void ShowBusy()
    {
        if (showBusy_ && !busyNoticeShown) {
            std::fputs(BusyNotice, stderr);
            std::fflush(stderr);
            busyNoticeShown = 1;
        }
    }
    void HideBusy()
    {
        if (busyNoticeShown) {
            std::fputs(EraseLine, stderr);
            std::fflush(stderr);
            busyNoticeShown = 0;
        }
    }

    bool raise_;
    bool showBusy_;
    bool busy_ = false;
};

void OnInterrupt(int signal)
{
    if (busyNoticeShown) {
        [[maybe_unused]] auto ignored = write(STDERR_FILENO, EraseLine, std::strlen(EraseLine));
    }
    // End the way an interrupted program should, with the signal's own status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void PrintUsage(std::FILE* stream)
{
    std::fprintf(stream,
                 "Usage: %s [--raise]\n"
                 "Measures how long Sleep(1), Sleep(5) and Sleep(50) really last and prints\n"
                 "the average length of one sleep for each, in milliseconds.\n"
                 "\n"
                 "  --raise    ask for the finest timer resolution during the run\n"
                 "             (on Linux: the thread's timer slack set to 1 ns)\n"
                 "  --help     show this help and exit\n"
                 "  --version  show the version and exit\n",
                 ProgramName);
}

} // namespace

int main(int argc, char** argv)
{
    bool raise = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--raise") {
            raise = true;
        } else if (argument == "--help" || argument == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (argument == "--version") {
            std::printf("%s %s\n", ProgramName, Version);
            return 0;
        } else {
            std::fprintf(stderr, "%s: unknown argument '%s' (try --help)\n", ProgramName,
                         argument.c_str());
            return 2;
        }
    }

    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    try {
        ConsoleView view(raise, isatty(STDERR_FILENO) == 1);
        Command1_Click(view);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", ProgramName, error.what());
        return 1;
    }
    return 0;
}
