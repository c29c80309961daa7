// Why a row's sleeps were late, read from what was measured around its
// series (the thread's waits, the timer slack, the slowest idle state, the
// hypervisor's steal, how busy the system was, a timer changed) into each
// share with its figure and a sentence that never guesses.
#pragma once

#include "report_context.h"
#include "row_figures.h"

// The cause of every timed row of `mechanism`, pooled and of each run, in
// the context the measurement was made in (its slack, idle states, power
// throttling, load threads, and whose CPU time its shares are of).
void ReadCauses(MechanismResult& mechanism, const ReportContext& context);
