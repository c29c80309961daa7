// The signals that end a program unless it catches them: each removes the
// temporary files and is then let end the program with its own status.
#pragma once

#include <csignal>

inline constexpr int EndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
