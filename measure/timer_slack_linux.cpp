// The thread's timer slack, read with the kernel's whole answer.
#include "timer_slack_linux.h"

#include <cerrno>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

bool ReadTimerSlack(unsigned long& slack)
{
    // The kernel answers with the whole unsigned long; glibc's prctl() would
    // cut it to an int, so a slack of 2^31 ns or more would read as an error
    // or as a wrong value.
    errno = 0;
    const long answer = syscall(SYS_prctl, PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    if (answer == -1 && errno != 0) {
        return false;
    }
    slack = static_cast<unsigned long>(answer);
    return true;
}
