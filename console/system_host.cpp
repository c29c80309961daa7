// This platform's terminal and system, as the console twin sees them: the
// table of the host file's and the instrument's own functions.
#include "host.h"

#include "console_twin.h"
#include "cpu_threads.h"
#include "load.h"
#include "scheduling.h"
#include "system.h"

// Gathers the platform's functions into one table, so that code given a `ConsoleHost` reaches the
// terminal, the clocks, the timer settings and the scheduling through its entries. The table is
// built on the first call, and each call returns a reference to that same constant object.
const ConsoleHost& SystemHost()
{
    // Designated initialisers must stand in the order `ConsoleHost` declares its members, so a new
    // entry goes at its declared place. An entry left out takes the member's default.
    static const ConsoleHost real{
        .writeOut = WriteOut,
        .writeErr = WriteErr,
        .showBusy = ShowBusy,
        .terminalColumns = TerminalColumns,
        .outIsOpen = OutIsOpen,
        .endOnInterrupt = EndOnInterrupt,
        .timing = SystemTiming,
        .mechanisms = PlatformMechanisms,
        .readSystemFacts = ReadSystemFacts,
        .fineClock = SystemFineClock,
        .readTimerState = ReadTimerState,
        .tickStepMs = TickStepMs,
        .unixSeconds = UnixSeconds,
        .holdTimerResolution = HoldTimerResolution,
        .holdTimerSlack = HoldTimerSlack,
        .releaseTimerSetting = ReleaseTimerSetting,
        .currentCpu = CurrentCpu,
        .readCpuTimes = ReadCpuTimes,
        .readCpuTimesOf = ReadCpuTimesOf,
        .readThreadWaits = ReadThreadWaits,
        .pinToCpu = PinToCpu,
        .usableCpus = UsableCpus,
        .runOnCpus = RunOnCpus,
        .cpusAtOnce = true,
        .raisePriority = RaisePriority,
        .lockMemory = LockMemory,
        .restoreScheduling = RestoreScheduling,
        .priorityDescription = PriorityDescription,
        .startLoad = StartLoad,
        .stopLoad = StopLoad,
    };
    return real;
}
