// SleepAccuracy.exe itself, with the real timing layer, started and driven
// from outside as a user would: keys, clicks, closing the window.
#include "form1.h"
#include "form1_design.h"
#include "result_line.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Starts the real executable in its own process, finds its window, drives it with keys, clicks and
// posted messages, and judges it by window text and exit code. Program owns the process: its
// constructor launches it and looks for the form, and its destructor kills it if a test leaves it
// running. The two sides share no memory, so progress is seen by polling through WaitFor, chiefly
// for the title that changes when a run begins and again when it ends. The file tests leave the
// program unstarted and read the version and icon resources from the executable.
struct FoundWindow {
    DWORD processId;
    const wchar_t* windowClass;
    HWND window;
};

// Returning FALSE stops EnumWindows at the first match. The process test keeps out a window of the
// same class from another running copy, and the visibility test passes over a window that exists
// but is not shown yet, so a caller that polls finds it on a later round.
BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter)
{
    auto* wanted = reinterpret_cast<FoundWindow*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64];
    if (owner == wanted->processId && GetClassNameW(window, name, 64) && lstrcmpW(name, wanted->windowClass) == 0 &&
        IsWindowVisible(window)) {
        wanted->window = window;
        return FALSE;
    }
    return TRUE;
}

// Appends one line for each Static child and returns TRUE so the enumeration goes on to the rest.
// A class name too long for the buffer is cut short and simply fails to match.
BOOL CALLBACK CollectStaticText(HWND child, LPARAM parameter)
{
    wchar_t name[16];
    if (GetClassNameW(child, name, 16) && lstrcmpiW(name, L"Static") == 0) {
        *reinterpret_cast<std::wstring*>(parameter) += WindowText(child) + L"\n";
    }
    return TRUE;
}

// The condition is tested before the clock, so it runs at least once even with a limit of 0. A
// slow condition can overrun the limit, because time is checked only between calls.
bool WaitFor(const std::function<bool()>& done, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
        // present value of 0x10 give 32 ms.
        if (GetTickCount() - start > milliseconds) {
            return false;
        }
        Sleep(20);
    }
    return true;
}

std::wstring ProgramPath()
{
    const char* path = std::getenv("SLEEP_ACCURACY_PROGRAM");
    // CreateProcessW does not search the path for an application name, so the fallback is looked
    // for in the current directory.
    return Widen(path ? path : "SleepAccuracy.exe");
}

// The constructor reports no failure itself, so a test must check Started() before it uses form or
// any control.
class Program {
public:
    Program()
    {
        program_ = ProgramPath();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // The quotes keep a path with spaces as one argument. CreateProcessW may write into its
        // command line, which is why it gets a mutable string and not a literal.
        std::wstring commandLine = L"\"" + program_ + L"\"";
        started_ = CreateProcessW(program_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process_) != 0;
        if (started_) {
            // Idle input does not promise a visible form, so the window is still polled for
            // afterwards.
            WaitForInputIdle(process_.hProcess, 10000);
            form = FindWindowOf(Form1ClassName, 10000);
        }
    }
    ~Program()
    {
        if (started_) {
            // A zero timeout only asks whether the process still runs, as it does when a failed
            // assertion leaves the test early. The exit code 99 differs from the 0 and 1 the tests
            // expect.
            if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process_.hProcess, 99);
                // TerminateProcess returns before the process is gone, so this waits for its end,
                // letting the next test start without the old window.
                WaitForSingleObject(process_.hProcess, 5000);
            }
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
    }

    bool Started() const { return started_ && form != nullptr; }

    // Keys go to the active window; under load the window is shown a while
    // before it becomes active, and a key pressed in between is lost.
    bool WaitUntilActive(DWORD milliseconds) const
    {
        return WaitFor(
            [&] {
                GUITHREADINFO input{};
                input.cbSize = sizeof input;
                // Being in the foreground is not enough: key messages go to the focus window, so
                // the program's thread must also have one.
                return GetForegroundWindow() == form &&
                    GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &input) && input.hwndActive == form &&
                    input.hwndFocus != nullptr;
            },
            milliseconds);
    }
    HWND Control(Form1Control id) const { return GetDlgItem(form, id); }

    HWND FindWindowOf(const wchar_t* windowClass, DWORD milliseconds) const
    {
        FoundWindow wanted{process_.dwProcessId, windowClass, nullptr};
        WaitFor(
            [&] {
                // The result of EnumWindows is ignored because it is FALSE when the callback stops
                // early, which here means success.
                EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&wanted));
                return wanted.window != nullptr;
            },
            milliseconds);
        return wanted.window;
    }

    // The title is read from outside, so this works while the program is
    // busy in a probe.
    bool WaitForTitle(const wchar_t* title, DWORD milliseconds) const
    {
        return WaitFor([&] { return WindowText(form) == title; }, milliseconds);
    }

    // Waits for the run to begin and end.
    bool WaitForRun(DWORD milliseconds) const
    {
        // The order matters: the ready title already shows before a run, so waiting for it alone
        // would succeed at once. The limit passed in covers only the second wait.
        return WaitForTitle(L"测试中", 5000) && WaitForTitle(L"准备中", milliseconds);
    }

    bool HasEnded(DWORD milliseconds) const
    {
        return WaitForSingleObject(process_.hProcess, milliseconds) == WAIT_OBJECT_0;
    }
    // Meaningful only once HasEnded has returned true; for a running process the system reports
    // STILL_ACTIVE (259).
    DWORD ExitCode() const
    {
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

    HWND form = nullptr;

private:
    std::wstring program_;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

void ExpectSixResultLines(const std::vector<std::wstring>& lines)
{
    // Guards the indexing below, which reaches lines[5] in the last row. A failed ASSERT leaves
    // only this function, and the calling test carries on.
    ASSERT_EQ(lines.size(), 6u);
    const char* requests[] = {"1", "5", "50"};
    for (int row = 0; row < 3; ++row) {
        const std::string request = requests[row];
        EXPECT_EQ(Narrow(lines[2 * row]), "测试" + request + "ms精度:");
        const std::string line = Narrow(lines[2 * row + 1]);
        const std::optional<double> read = ResultLineAverage(line, request);
        ASSERT_TRUE(read) << line;
        const double average = *read;
        // For the 50 ms request the average must lie from 44 up to, but not including, 150; for 1
        // ms the range is -0.1 to 101.
        EXPECT_GE(average, 0.9 * std::atof(request.c_str()) - 1.0) << line; // Wine's tick runs a little slow
        EXPECT_LT(average, std::atof(request.c_str()) + 100.0) << line;
    }
}

void Report(const char* title, const std::vector<std::wstring>& lines)
{
    std::printf("%s\n", title);
    for (const std::wstring& line : lines) {
        std::printf("%s\n", Narrow(line).c_str());
    }
}

TEST(SleepAccuracyProgram, EnterRightAfterStartRunsTheTestThenTheBoxRaisesTheTimer)
{
    Program program;
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(WindowText(program.form), L"准备中");

    ASSERT_TRUE(program.WaitUntilActive(10000));
    PressKey(VK_RETURN);
    ASSERT_TRUE(program.WaitForRun(60000)) << "title: " << Narrow(WindowText(program.form));
    const std::vector<std::wstring> unchecked = TextLines(WindowText(program.Control(Picture1Id)));
    ExpectSixResultLines(unchecked);
    EXPECT_TRUE(IsWindowEnabled(program.Control(Command1Id)));
    EXPECT_TRUE(SaveWindowPicture(program.form, L"SleepAccuracy-unchecked.bmp"));

    // A click on the box, then one on the Start button.
    ClickWithMouse(program.Control(Check1Id));
    // The click is only queued when ClickWithMouse returns, so the box's state is polled before
    // the next run is started.
    ASSERT_TRUE(
        WaitFor([&] { return SendMessageW(program.Control(Check1Id), BM_GETCHECK, 0, 0) == BST_CHECKED; }, 5000));
    ClickWithMouse(program.Control(Command1Id));
    ASSERT_TRUE(program.WaitForRun(60000));
    const std::vector<std::wstring> checked = TextLines(WindowText(program.Control(Picture1Id)));
    ExpectSixResultLines(checked);
    EXPECT_TRUE(SaveWindowPicture(program.form, L"SleepAccuracy-checked.bmp"));

    // Both runs must meet the same bounds; how far their averages differ is printed, not asserted.
    Report("unchecked:", unchecked);
    Report("checked:", checked);

    PostMessageW(program.form, WM_CLOSE, 0, 0);
    ASSERT_TRUE(program.HasEnded(5000));
    EXPECT_EQ(program.ExitCode(), 0u);
}

TEST(SleepAccuracyProgram, ClosingTheWindowDuringARunEndsTheProgram)
{
    Program program;
    ASSERT_TRUE(program.Started());
    // A whole run first, timed on this machine as it is loaded now.
    PostMessageW(program.Control(Command1Id), BM_CLICK, 0, 0);
    // The two titles are awaited separately, not through WaitForRun, so that the clock can be read
    // between them.
    ASSERT_TRUE(program.WaitForTitle(L"测试中", 5000));
    const DWORD runStartedAt = GetTickCount();
    ASSERT_TRUE(program.WaitForTitle(L"准备中", 60000));
    const DWORD wholeRun = GetTickCount() - runStartedAt;

    PostMessageW(program.Control(Command1Id), BM_CLICK, 0, 0);
    ASSERT_TRUE(program.WaitForTitle(L"测试中", 5000));
    // Taken at the same point as runStartedAt, just after the busy title is seen, so the two
    // durations can be compared.
    const DWORD closedAt = GetTickCount();
    PostMessageW(program.form, WM_CLOSE, 0, 0);
    ASSERT_TRUE(program.HasEnded(60000));
    // It ends at the next pause, after the first of the run's three probes,
    // not when the run is over.
    EXPECT_LT(GetTickCount() - closedAt, wholeRun) << "a whole run took " << wholeRun << " ms";
    EXPECT_EQ(program.ExitCode(), 0u);
}

TEST(SleepAccuracyProgramFile, CarriesItsVersionRecord)
{
    const std::wstring path = ProgramPath();
    DWORD ignored = 0;
    // A size of 0 means that no version information could be read.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> record(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, record.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // VerQueryValueW hands back pointers into record, so nothing is freed and record must outlive
    // them.
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The high word is the major version and the low word the minor, so MAKELONG(0, 1) is
    // 0x00010000, or 1.0.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);

    for (const wchar_t* field :
        {L"\\StringFileInfo\\040904B0\\FileVersion", L"\\StringFileInfo\\040904B0\\ProductVersion"}) {
        wchar_t* text = nullptr;
        ASSERT_TRUE(VerQueryValueW(record.data(), field, reinterpret_cast<void**>(&text), &length)) << Narrow(field);
        EXPECT_STREQ(text, L"1.00") << Narrow(field);
    }
    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // Four bytes are exactly one language and code page pair. 1200 is 0x04B0, so the pair matches
    // the 040904B0 in the string paths above.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);
}

TEST(SleepAccuracyProgramFile, CarriesOneIconGroupOfThreeImages)
{
    // Mapped as data, the executable's resources can be read without running any of its code.
    HMODULE program = LoadLibraryExW(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(program, nullptr);
    HRSRC group = FindResourceW(program, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(program, group)));
    ASSERT_NE(directory, nullptr);

    // GRPICONDIR: reserved, type, count; then 14-byte entries.
    const WORD count = *reinterpret_cast<const WORD*>(directory + 4);
    ASSERT_EQ(count, 3);
    struct Image {
        int size;
        int colours;
    };
    const Image expected[] = {{32, 2}, {32, 16}, {16, 16}};
    for (int index = 0; index < 3; ++index) {
        // The header takes 6 bytes, so the entry at index 2 starts at 6 + 28 = 34. Its first three
        // bytes are width, height and colour count.
        const BYTE* entry = directory + 6 + 14 * index;
        EXPECT_EQ(entry[0], expected[index].size) << "image " << index;
        EXPECT_EQ(entry[1], expected[index].size) << "image " << index;
        EXPECT_EQ(entry[2], expected[index].colours) << "image " << index;
    }
    FreeLibrary(program);
}

// Run with winmm.dll disabled (WINEDLLOVERRIDES=winmm=d), and under Wine's
// heap checks, which report a write into freed window state.
TEST(SleepAccuracyProgramWithoutWinmm, ShowsWhatFailedAndEndsWithAnError)
{
    // The user dismisses the message, or closes the window while it is up.
    for (const bool closeWindowFirst : {false, true}) {
        Program program;
        ASSERT_TRUE(program.Started());
        PostMessageW(program.Control(Check1Id), BM_CLICK, 0, 0);
        ASSERT_TRUE(
            WaitFor([&] { return SendMessageW(program.Control(Check1Id), BM_GETCHECK, 0, 0) == BST_CHECKED; }, 5000));
        // Posted because a sent click would not return until the button's handling had finished,
        // and an error box is expected to come up during it.
        PostMessageW(program.Control(Command1Id), BM_CLICK, 0, 0);

        // #32770 is the system's window class for dialogs, message boxes included.
        const HWND box = program.FindWindowOf(L"#32770", 10000);
        ASSERT_NE(box, nullptr) << "no error message shown";
        std::wstring text;
        EnumChildWindows(box, CollectStaticText, reinterpret_cast<LPARAM>(&text));
        // The interface's language first, then what failed.
        EXPECT_LT(text.find(Widen(FatalErrorIntro)), text.find(L"winmm.dll")) << Narrow(text);
        // Needed beside the order check: a missing name gives npos, the largest value, and the
        // less-than test would still pass.
        EXPECT_NE(text.find(L"winmm.dll"), std::wstring::npos) << Narrow(text);
        EXPECT_NE(text.find(L"timeBeginPeriod"), std::wstring::npos) << Narrow(text);
        EXPECT_FALSE(program.HasEnded(300)) << "ended before the message was dismissed";

        if (closeWindowFirst) {
            PostMessageW(program.form, WM_CLOSE, 0, 0);
        } else {
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        ASSERT_TRUE(program.HasEnded(5000)) << "closed first " << closeWindowFirst;
        EXPECT_EQ(program.ExitCode(), 1u) << "closed first " << closeWindowFirst;
    }
}

} // namespace
