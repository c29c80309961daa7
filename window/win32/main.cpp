// SleepAccuracy.exe: Form1 and its event loop.
#include "form1.h"
#include "optional_function.h"
#include "system_error.h"

#include <string>

namespace {

// A run blocks the window's thread for seconds at a time (about 20 s unraised
// on Windows 10 2004 and later). Without this, Windows replaces the window
// after 5 s with a "Not Responding" ghost that invites the user to kill it.
// Windows XP and later have the call; on Windows 2000 the window stays as is.
void KeepTheWindowDuringLongRuns()
{
    using DisableGhostingCall = void(WINAPI*)();
    if (auto disableGhosting = OptionalFunction<DisableGhostingCall>(L"user32.dll", "DisableProcessWindowsGhosting")) {
        disableGhosting();
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    KeepTheWindowDuringLongRuns();
    HWND form = CreateForm1(instance, SystemTiming(), showCommand);
    if (form == nullptr) {
        const std::string why = "The window could not be created (" + SystemErrorText(GetLastError()) + ").";
        ShowFatalError(nullptr, why.c_str());
        return 1;
    }
    return RunForm1MessageLoop(form);
}
