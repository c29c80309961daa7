// The console twin on Windows: wmain, UTF-16 to a console and UTF-8 to a
// file or pipe, the Ctrl-C handler, the Windows version.
#include "host.h"

#include "console_twin.h"
#include "optional_function.h"
#include "recorded_runs.h"
#include "system_error.h"
#include "utf16.h"

#include <windows.h>

#include <string>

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

// Runs on a thread of its own while the main thread sleeps.
BOOL WINAPI OnControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    HideBusy();
    WithdrawTimerRequestInProgress(); // the request is system-wide on older Windows
    ExitProcess(130);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.push_back(Narrow(argv[index]));
    }
    return RunConsoleTwin(arguments);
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

void EndOnInterrupt()
{
    SetConsoleCtrlHandler(OnControl, TRUE);
}

JsonFields PlatformFacts()
{
    // RtlGetVersion tells the real version where GetVersionExW, for a
    // program that declares no newer Windows, stops at 6.2.
    struct VersionInfo {
        ULONG size, major, minor, build, platform;
        WCHAR servicePack[128];
    };
    VersionInfo version{sizeof(VersionInfo), 0, 0, 0, 0, {}};
    using RtlGetVersionCall = LONG(WINAPI*)(VersionInfo*);
    auto rtlGetVersion = OptionalFunction<RtlGetVersionCall>(L"ntdll.dll", "RtlGetVersion");
    if (rtlGetVersion == nullptr || rtlGetVersion(&version) != 0) {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        GetVersionExW(&info);
        version = {sizeof(VersionInfo), info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, 0, {}};
    }
    JsonFields facts{{"os", JsonString("Windows")},
        {"version",
            JsonString(std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                std::to_string(version.build))},
        {"architecture", JsonString("x86")}};
    using WineVersionCall = const char*(CDECL*)();
    if (auto wineVersion = OptionalFunction<WineVersionCall>(L"ntdll.dll", "wine_get_version")) {
        facts.push_back({"wine", JsonString(wineVersion())});
    }
    return facts;
}

JsonFields ClockFacts()
{
    return {{"tick_counter", JsonString("GetTickCount")},
        {"time_begin_period_status",
            LastTimeBeginPeriodStatus() ? std::to_string(*LastTimeBeginPeriodStatus()) : "null"}};
}

// Nothing to read yet: the status of timeBeginPeriod is what the report
// states, and the runs keep it.
JsonFields TimerSetting()
{
    return {};
}
