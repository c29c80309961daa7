// SleepAccuracy.exe: Form1 and its event loop.
#include "form1.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    HWND form = CreateForm1(instance, SystemTiming(), showCommand);
    if (form == nullptr) {
        ShowFatalError(nullptr, "The window could not be created.");
        return 1;
    }
    return RunForm1MessageLoop(form);
}
