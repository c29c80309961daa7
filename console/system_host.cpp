// This platform's terminal and system, as the console twin sees them: the
// table of the host file's and the instrument's own functions.
#include "host.h"

#include "console_twin.h"
#include "load.h"
#include "scheduling.h"
#include "system.h"

const ConsoleHost& SystemHost()
{
    static const ConsoleHost real{WriteOut, WriteErr, ShowBusy, OutIsTerminal, OutIsOpen, EndOnInterrupt, SystemTiming,
        PlatformMechanisms, ReadSystemFacts, SystemFineClock, ReadTimerState, TickStepMs, UnixSeconds,
        HoldTimerResolution, HoldTimerSlack, ReleaseTimerSetting, CurrentCpu, ReadCpuTimes, ReadThreadWaits, PinToCpu,
        RaisePriority, LockMemory, RestoreScheduling, PriorityDescription, StartLoad, StopLoad};
    return real;
}
