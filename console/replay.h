// A measurement replayed from the samples file it wrote (--replay): its
// runs made again from every sleep, as the run made them, and what a
// report of them may say, which is only what the sleeps tell.
#pragma once

#include "json.h"
#include "mechanisms.h"
#include "recorded_runs.h"
#include "result.h"
#include "samples_csv.h"

#include <string>
#include <vector>

// The ways of a file by their names, in the order they first came: each a
// way of its own that sleeps never, so that a file made on any platform is
// replayed on any other; held until the next call.
std::vector<const SleepMechanism*> ReplayedWays(const RecordedSamples& samples);

// The runs of every way (on every CPU, ascending), as a measurement makes
// them: each row's sleeps taken in one at a time, its blocks sized for its
// most sleeps in any run, the series' first sleeps (where ways took turns,
// each turn's) with the CPU they began on where the thread was pinned there,
// else unknown.
std::vector<MechanismRuns> ReplayedRuns(const RecordedSamples& samples, const std::vector<const SleepMechanism*>& ways);

// The one sentence a replay's report begins with: where the figures come
// from and what a replay cannot know.
std::string ReplaySentence(const std::string& shownPath);

// What a report of a replay keeps of the result: the tick averages and
// why the sleeps were late, which only a live run reads, left out.
void KeepWhatSleepsTell(Result& result);

// The JSON document with every figure a replay cannot know as null and a
// `replay` member that says so.
void ScrubReplayJson(Json& document, const std::string& path);

// The text of a report (the tables of DetailTables or CpuTables) without
// the blocks only a live run fills: the tick and fine averages, why the
// sleeps were late; its "by CLOCK" heading as the file's.
std::string ReplayedTables(const std::string& text);
