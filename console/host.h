// What the console twin needs of the system it runs on: its output streams,
// Ctrl-C, its clocks and the facts a report states.
// One file per platform; each also holds the program's entry point, which
// hands the arguments to RunConsoleTwin.
#pragma once

#include "clocks.h"
#include "system_facts.h"

#include <string>

// Standard output: UTF-8 text, written at once. False on a write error, with
// the system's reason in `why`.
bool WriteOut(const std::string& utf8, std::string& why);
// Standard error, best effort.
void WriteErr(const std::string& utf8);

// A transient busy notice on standard error, shown only on a terminal and
// erased before anything else is written there or on standard output.
inline constexpr const char* BusyNotice = "测试中… (Ctrl-C 取消)";
void ShowBusy(bool busy);

// From now on Ctrl-C ends the program at once with status 130, after
// erasing the busy notice and withdrawing a timer request in progress.
void EndOnInterrupt();

// The system, its clocks and its timer.
SystemFacts ReadSystemFacts();
FineClock SystemFineClock();
TimerState ReadTimerState();
// How far the tick counter moves at once, in ms.
double TickStepMs();

// --resolution (Windows: NtSetTimerResolution) and --slack (Linux: the
// thread's timer slack), held for the whole measurement. False with the
// reason where this platform has no such setting or the system refuses it.
bool HoldTimerResolution(std::uint32_t hundredNs, std::uint32_t& granted100ns, std::string& why);
bool HoldTimerSlack(std::uint64_t nanoseconds, std::string& why);
// Undoes the setting held, at most once (Ctrl-C does so too).
void ReleaseTimerSetting();
