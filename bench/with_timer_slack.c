/* Runs a command with the given timer slack, which its threads inherit:
 * with_timer_slack NANOSECONDS COMMAND [ARGS...]
 * The command runs in a child process, so the slack is also its *default*
 * slack: Linux puts a thread back to its default slack when it leaves a
 * real-time policy, as cyclictest's main thread does at start. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: with_timer_slack NANOSECONDS COMMAND [ARGS...]\n");
        return 2;
    }
    char* end = NULL;
    const unsigned long slack = strtoul(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0' || slack == 0) {
        fprintf(stderr, "with_timer_slack: '%s' is not a slack in ns (1 or more)\n", argv[1]);
        return 2;
    }
    if (prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0) != 0) {
        fprintf(stderr, "with_timer_slack: %s\n", strerror(errno));
        return 1;
    }
    const pid_t child = fork();
    if (child < 0) {
        fprintf(stderr, "with_timer_slack: %s\n", strerror(errno));
        return 1;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        fprintf(stderr, "with_timer_slack: cannot run %s: %s\n", argv[2], strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
