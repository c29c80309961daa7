// Why a row's sleeps were late, read from what was measured around its
// series (the thread's waits, the timer slack, the slowest idle state, the
// hypervisor's steal, how busy the system was, a timer changed) into each
// share with its figure and a sentence that never guesses. Each kind of
// reason is one row of a table: its name, how its figure is known, its share
// from the readings around a series and its sentence.
#pragma once

#include "report_context.h"
#include "row_figures.h"

// The cause of every timed row of `mechanism`, pooled and of each run, in
// the context the measurement was made in (its slack, idle states, power
// throttling, load threads, and whose CPU time its shares are of).
void ReadCauses(MechanismResult& mechanism, const ReportContext& context);

// A kind's name, as the JSON's `cause` and each share's `kind` give it.
const char* LateKindName(LateKind kind);
// How a share of this kind is known: "measured"; "at most", a bound summed
// sleep by sleep; "about", a share of the row's span; empty for a kind that
// is no share.
const char* LateKindHow(LateKind kind);
