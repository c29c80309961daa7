// The baseline for the Windows program: the same four controls at the same
// places in a plain Win32 window, with nothing behind them. Built twice: as
// it is, and with the program's manifest and Common Controls 6, to show what
// the themed controls cost at start-up.
#include <windows.h>
#if defined(BARE_WITH_COMMON_CONTROLS_6)
#include <commctrl.h>
#endif

static LRESULT CALLBACK BareProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
#if defined(BARE_WITH_COMMON_CONTROLS_6)
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
#endif
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = BareProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"BareWindow";
    RegisterClassW(&windowClass);
    RECT outer{0, 0, 274, 174};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRect(&outer, style, FALSE);
    HWND window = CreateWindowW(L"BareWindow", L"准备中", style, CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
        outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    CreateWindowW(L"STATIC", L"Sleep精度:", WS_CHILD | WS_VISIBLE, 12, 9, 97, 16, window, nullptr, instance, nullptr);
    CreateWindowW(L"BUTTON", L"使用timeBeginPeriod", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP, 99, 8, 160,
        16, window, nullptr, instance, nullptr);
    CreateWindowExW(
        WS_EX_CLIENTEDGE, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 9, 27, 166, 136, window, nullptr, instance, nullptr);
    CreateWindowW(L"BUTTON", L"开始", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP, 183, 27, 79, 136, window,
        nullptr, instance, nullptr);
    ShowWindow(window, show);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}
