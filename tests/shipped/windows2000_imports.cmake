# Every function a shipped .exe may import, each one checked against the
# exports of Windows 2000 SP4. A new import fails the check until someone has
# looked it up and added it here with where it was checked.
#
# Evidence:
#  K  mingw-w64's mingw-w64-crt/lib32/kernel32.def lists kernel32's exports in
#     sections by the Windows version that added them; these are all in the
#     section every Windows NT version has.
#  K4 The same file's section "added in Windows NT 4.0 and Windows 98".
#  M  mingw-w64's mingw-w64-crt/lib-common/msvcrt.def.in keeps the exports of
#     the original msvcrt.dll (Visual C++ 4.2, Windows NT 4.0) apart from those
#     added in Windows 2000/ME and in XP; these are in the original set.
#  D  The Win32 API reference: "Minimum supported client: Windows 2000
#     Professional".
#  C  comctl32 5.81 ships with Windows 2000; InitCommonControls and
#     InitCommonControlsEx exist since comctl32 4.70.

# K (GetVersionExW in the section "since Windows NT 3.5"; FormatMessageW, the console
# functions, ExitProcess and WriteFile in the one for every version; so are the
# performance counter, GetSystemInfo and the file functions of --samples and
# --baseline)
set(windows2000_KERNEL32.DLL
    CloseHandle CreateSemaphoreW DeleteCriticalSection EnterCriticalSection ExitProcess FormatMessageW FreeLibrary
    GetConsoleMode GetStdHandle GetVersionExW SetConsoleCtrlHandler WriteConsoleW WriteFile
    QueryPerformanceCounter QueryPerformanceFrequency GetSystemInfo GetSystemTimeAdjustment GetCurrentProcessId
    CreateFileW DeleteFileW FlushFileBuffers GetFileAttributesW GetFileType MoveFileExW SetEndOfFile SetFilePointer
    ReadFile
    # K too: which file two output names are, and the size of one rewritten in place
    GetFileInformationByHandle GetFullPathNameW LCMapStringW GetFileSize
    # K too: the scheduling of --cpu and --priority, the threads of --load;
    # GetProcessAffinityMask in the section "since Windows NT 3.5"
    GetCurrentThread SetThreadAffinityMask GetPriorityClass SetPriorityClass GetThreadPriority SetThreadPriority
    CreateThread ResumeThread GetProcessAffinityMask
    # K too: the events that keep the threads of --cpus in step
    CreateEventW ResetEvent SetEvent
    # K too: the console window's width, for the live line of --watch
    GetConsoleScreenBufferInfo
    # K4: the waitable timer of --mechanism waitable
    CreateWaitableTimerW SetWaitableTimer
    # D: the time a --metrics file states
    GetSystemTimeAsFileTime
    GetCurrentProcess GetCurrentThreadId GetLastError GetLocaleInfoW GetModuleHandleA
    GetModuleHandleW GetProcAddress GetStartupInfoW GetSystemDirectoryW InitializeCriticalSection
    IsDBCSLeadByteEx LeaveCriticalSection LoadLibraryA LoadLibraryW MulDiv MultiByteToWideChar
    ReleaseSemaphore SetLastError SetUnhandledExceptionFilter Sleep TlsAlloc TlsFree TlsGetValue
    TlsSetValue VirtualProtect VirtualQuery WaitForSingleObject WideCharToMultiByte lstrcpyW)

# M
set(windows2000_MSVCRT.DLL
    __mb_cur_max __p__commode __p__fmode __p__wcmdln __set_app_type __setusermatherr
    __wgetmainargs __winitenv _amsg_exit _cexit _errno _initterm _iob _onexit abort atoi calloc
    exit fprintf fputc fputs free fwrite localeconv malloc memchr memcmp memcpy memmove memset
    realloc setlocale signal strchr strcmp strerror strlen strncmp vfprintf wcslen _read _close)

# D
set(windows2000_USER32.DLL
    AdjustWindowRectEx BeginPaint CreateWindowExW DefWindowProcW DestroyWindow DispatchMessageW
    DrawFocusRect EnableWindow EndPaint FillRect GetClientRect GetDC GetDlgItem GetFocus
    GetMessageW GetSysColor GetSysColorBrush GetSystemMetrics GetWindowLongW InflateRect
    InvalidateRect IsDialogMessageW IsWindow IsWindowEnabled LoadCursorW LoadImageW MessageBoxW
    PeekMessageW PostQuitMessage RegisterClassExW ReleaseDC SendMessageW SetFocus SetWindowLongW
    SetWindowPos SetWindowTextW ShowWindow SystemParametersInfoW TranslateMessage UpdateWindow)

# D
set(windows2000_GDI32.DLL
    CreateFontIndirectW CreateFontW DeleteObject GetDeviceCaps GetStockObject GetTextMetricsW
    SelectObject SetBkMode SetTextColor TextOutW)

# C
set(windows2000_COMCTL32.DLL InitCommonControls InitCommonControlsEx)
