// The main window, Form1, in the Win32 API.
#pragma once

#include "timing.h"

#include <windows.h>

// Control identifiers (GetDlgItem on the window finds each control).
enum Form1Control : int {
    Label1Id = 101,
    Command1Id = 102,
    Picture1Id = 103,
    Check1Id = 104,
};

inline constexpr const wchar_t* Form1ClassName = L"SleepAccuracyForm1";
inline constexpr const wchar_t* Picture1ClassName = L"SleepAccuracyPicture1";

// Creates and shows Form1; a run started from it uses `timing`. Returns null
// when the window cannot be made (GetLastError tells why).
HWND CreateForm1(HINSTANCE instance, const TimingCalls& timing, int showCommand);

// The event loop; returns the program's exit code once Form1 is gone:
// 0 when the user closed it, non-zero when a run failed.
int RunForm1MessageLoop(HWND form);

// Shows a failure that ends the program.
void ShowFatalError(HWND owner, const char* what);
