// What the console twin needs of the terminal it runs in: its output
// streams, a busy notice, and Ctrl-C.
// One file per platform; each also holds the program's entry point, which
// hands the arguments to RunConsoleTwin.
#pragma once

#include <cstddef>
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
// How wide the terminal standard output (with `err`, standard error) shows
// in, in columns, for what is shown live there; 0 where it is no terminal.
std::size_t TerminalColumns(bool err);
// Whether the program was started with a standard output at all (not
// closed, as by ">&-").
bool OutIsOpen();

// From now on Ctrl-C ends the program at once with status 130, after
// erasing the busy notice and withdrawing a timer request in progress; with
// `stopFirst`, the first one only asks the measurement to stop early
// (RequestStop) and the second ends it so.
void EndOnInterrupt(bool stopFirst);

// The real terminal and system as one table, for RunConsoleTwin.
struct ConsoleHost;
const ConsoleHost& SystemHost();
