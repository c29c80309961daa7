// The console twin on Windows: wmain, UTF-16 to a console and UTF-8 to a
// file or pipe, the busy notice, the Ctrl-C handler.
#include "host.h"

#include "console_twin.h"
#include "output_file.h"
#include "recorded_runs.h"
#include "system.h"
#include "system_error.h"
#include "utf16.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

// A Windows 2000 console knows no escape sequences: overwrite, then return.
constexpr const char* EraseLine = "\r                                \r";
volatile LONG busyNoticeShown = 0;

// UTF-16 through WriteConsoleW to a console, whatever its code page; UTF-8
// bytes (no BOM) to a file or a pipe.
bool Write(DWORD stream, const std::string& utf8, std::string* why)
{
    HANDLE handle = GetStdHandle(stream);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        if (why) {
            *why = "no standard handle";
        }
        return false;
    }
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = Widen(utf8);
        DWORD written = 0;
        if (!wide.empty() && !WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
            if (why) {
                *why = SystemErrorText(GetLastError());
            }
            return false;
        }
        return true;
    }
    DWORD written = 0;
    if (!utf8.empty() &&
        (!WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) ||
            written != utf8.size())) {
        if (why) {
            *why = SystemErrorText(GetLastError());
        }
        return false;
    }
    return true;
}

bool ErrorIsConsole()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void HideBusy()
{
    if (InterlockedExchange(&busyNoticeShown, 0)) {
        Write(STD_ERROR_HANDLE, EraseLine, nullptr);
    }
}

volatile LONG stopFirst = 0;

// Runs on a thread of its own while the main thread sleeps.
BOOL WINAPI OnControl(DWORD event)
{
    // The console closed, the user logging off, the system shutting down:
    // each ends the program as Ctrl-C does, with the status of its own.
    DWORD status = 130;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        status = 129;
        break;
    default:
        return FALSE;
    }
    // The first Ctrl-C of a measurement that can stop early: the report of
    // what was measured still comes.
    if (event == CTRL_C_EVENT && InterlockedExchange(&stopFirst, 0) == 1) {
        // The note first: the report follows as soon as the stop is seen.
        HideBusy();
        Write(STD_ERROR_HANDLE, "\n(stopping after the sleep in progress; Ctrl-C again ends at once)\n", nullptr);
        RequestStop();
        return TRUE;
    }
    HideBusy();
    WithdrawTimerRequestInProgress(); // the request is system-wide on older Windows
    AbandonAllOutputFiles(); // waits for a file being put in place
    ReleaseTimerSetting();
    ExitProcess(status);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.push_back(Narrow(argv[index]));
    }
    return RunConsoleTwin(arguments, SystemHost());
}

bool WriteOut(const std::string& utf8, std::string& why)
{
    HideBusy();
    return Write(STD_OUTPUT_HANDLE, utf8, &why);
}

void WriteErr(const std::string& utf8)
{
    HideBusy();
    Write(STD_ERROR_HANDLE, utf8, nullptr);
}

void ShowBusy(bool busy)
{
    if (!busy) {
        HideBusy();
    } else if (!busyNoticeShown && ErrorIsConsole()) {
        Write(STD_ERROR_HANDLE, BusyNotice, nullptr);
        InterlockedExchange(&busyNoticeShown, 1);
    }
}

std::size_t TerminalColumns(bool err)
{
    HANDLE stream = GetStdHandle(err ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(stream, &mode) == 0) {
        return 0;
    }
    // The window's width, not the buffer's, which may be far wider.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(stream, &info) == 0 || info.srWindow.Right < info.srWindow.Left) {
        return 80;
    }
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

bool OutIsOpen()
{
    // A process started without one has none; handles are never reused as
    // descriptors are, so an output file cannot take its place.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    return out != nullptr && out != INVALID_HANDLE_VALUE;
}

void EndOnInterrupt(bool stopEarly)
{
    InterlockedExchange(&stopFirst, stopEarly ? 1 : 0);
    static const bool added = SetConsoleCtrlHandler(OnControl, TRUE) != FALSE;
    (void)added;
}
