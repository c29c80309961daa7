// The real Win32 Form1, driven through the system's input queue, with the
// fake timing layer so a run is instant and its timer calls are on record.
#include "fake_timing.h"
#include "form1.h"
#include "gdi_holders.h"
#include "run.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

// While a test holds freed memory in quarantine, every block the program
// frees is poisoned and kept, so a later write into it can be found.
namespace {

// Release fills freed blocks with this byte, and ReleaseQuarantineUntouched looks for any byte
// that has changed.
constexpr unsigned char Poison = 0xDD;
constexpr std::size_t HeaderSize = 16; // keeps the blocks' alignment
bool quarantining = false;
struct Quarantined {
    unsigned char* data;
    std::size_t size;
};
// A fixed array, since a growing container would call the very operators that fill it. Once its
// 4096 places are taken, further blocks are freed in the usual way and not watched.
Quarantined quarantine[4096];
std::size_t quarantined = 0;

// The size is kept in front of the block because a plain delete doesn't pass it. A request for 24
// bytes takes 40 from malloc, stores 24 at their start and returns the address 16 bytes in.
void* Allocate(std::size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + HeaderSize));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(block, &size, sizeof size);
    return block + HeaderSize;
}

void Release(void* pointer) noexcept
{
    // Deleting null is allowed, and there is no header in front of it to read.
    if (pointer == nullptr) {
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(pointer) - HeaderSize;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    if (quarantining && quarantined < std::size(quarantine)) {
        // Only the caller's bytes are filled; the header before them stays as it is.
        std::memset(pointer, Poison, size);
        quarantine[quarantined++] = {static_cast<unsigned char*>(pointer), size};
        return;
    }
    std::free(block);
}

// Ends the quarantine; true when no freed block was written to.
bool ReleaseQuarantineUntouched()
{
    // Switched off first, so whatever is freed from here on really goes back to the heap.
    quarantining = false;
    bool untouched = true;
    for (std::size_t index = 0; index < quarantined; ++index) {
        const Quarantined& block = quarantine[index];
        // After the first changed byte the scan of later blocks is skipped, but each block is
        // still freed below.
        untouched = untouched &&
            std::all_of(block.data, block.data + block.size, [](unsigned char byte) { return byte == Poison; });
        std::free(block.data - HeaderSize);
    }
    quarantined = 0;
    return untouched;
}

} // namespace

// Replacements must be global, so they stand outside the unnamed namespace. Release expects the
// header that Allocate writes, so new and delete have to be replaced together; with one of them
// left out, free would get an address malloc never gave.
void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void operator delete(void* pointer) noexcept
{
    Release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    Release(pointer);
}
// The size passed in isn't needed, since the header holds it.
void operator delete(void* pointer, std::size_t) noexcept
{
    Release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    Release(pointer);
}

namespace {

// Messages from WM_APP up are left to applications, so this one can't be mistaken for a system
// message.
constexpr UINT ObserveMessage = WM_APP + 1;

struct Observation {
    std::wstring caption;
    bool startEnabled;
};

// A window of the test's own, outside Form1, whose messages are dispatched at
// the run's event pauses like any other message of the thread.
std::function<void()> onObserve;

// Without a handler the message goes to the default procedure, so an observation that is still
// queued between tests has no effect.
LRESULT CALLBACK WatcherProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == ObserveMessage && onObserve) {
        onObserve();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Made by the first SetUp and kept for all later tests, so its class is registered only once.
HWND watcher = nullptr;

// Posts an observation when the button takes a click, so the first one is
// dispatched at the run's first event pause.
HHOOK clickHook = nullptr;
HWND hookedButton = nullptr;

// The hook sees a message as it is taken from the queue, before it is dispatched. The button acts
// on the release, so posting here puts the observation in the queue just before the run starts.
// Peeks that leave the message in place are passed over, or one click would count twice.
LRESULT CALLBACK ClickHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_LBUTTONUP && message->hwnd == hookedButton) {
        PostMessageW(watcher, ObserveMessage, 0, 0);
    }
    return CallNextHookEx(clickHook, code, wParam, lParam);
}

// Looks at the queue without taking anything out, because pumping messages here would deliver the
// very input the test wants to leave waiting. Gives up after two seconds.
bool WaitUntilQueued(UINT inputKind)
{
    const DWORD start = GetTickCount();
    while ((HIWORD(GetQueueStatus(inputKind)) & inputKind) == 0) {
        // This is the system's clock, not the fake one. The unsigned difference stays right when
        // the counter wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (GetTickCount() - start > 2000) {
            return false;
        }
        Sleep(5);
    }
    return true;
}

class Form1Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFakeTiming();
        if (watcher == nullptr) {
            WNDCLASSW watcherClass{};
            watcherClass.lpfnWndProc = WatcherProc;
            watcherClass.hInstance = GetModuleHandleW(nullptr);
            watcherClass.lpszClassName = L"Form1TestWatcher";
            RegisterClassW(&watcherClass);
            // A message-only window is never shown and can't take the focus or the foreground from
            // the form.
            watcher = CreateWindowW(
                L"Form1TestWatcher", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
        }
        form = CreateForm1(GetModuleHandleW(nullptr), FakeTiming(), SW_SHOWNORMAL);
        ASSERT_NE(form, nullptr);
        // Keys and clicks go through the system's input queue, which delivers keys to whichever
        // window is in front.
        SetForegroundWindow(form);
        // Keys go to the active window, which under load it becomes a while after it is shown.
        ASSERT_TRUE(PumpUntil(
            [this] { return GetForegroundWindow() == form && GetActiveWindow() == form && GetFocus() != nullptr; },
            10000, form));
        command1 = GetDlgItem(form, Command1Id);
        check1 = GetDlgItem(form, Check1Id);
        picture1 = GetDlgItem(form, Picture1Id);
        label1 = GetDlgItem(form, Label1Id);
        hookedButton = command1;
        // Set for this thread alone, and only once hookedButton holds the button that the hook
        // compares with.
        clickHook = SetWindowsHookExW(WH_GETMESSAGE, ClickHookProc, nullptr, GetCurrentThreadId());

        // The end of each probe leaves an observation for the next pause.
        Clock().onTick = [this](std::uint32_t) {
            // Even ticks end a probe: a run of three probes posts at ticks 2, 4 and 6. Together
            // with the hook's post that makes four observations for a mouse click.
            if (++ticks % 2 == 0) {
                PostMessageW(watcher, ObserveMessage, 0, 0);
            }
        };
        onObserve = [this] {
            // Recorded before duringRun is called, so the number passed on includes this
            // observation and starts at 1.
            observations.push_back({WindowText(form), IsWindowEnabled(command1) != FALSE});
            if (duringRun) {
                duringRun(static_cast<int>(observations.size()));
            }
        };
    }

    // The handler goes first, as it refers to this fixture, which is about to be destroyed. A quit
    // message left in the thread's queue would be met by the next test's message loop.
    void TearDown() override
    {
        onObserve = nullptr;
        UnhookWindowsHookEx(clickHook);
        // A test may have closed the window itself.
        if (IsWindow(form)) {
            DestroyWindow(form);
        }
        MSG message; // drain what the window left behind, its WM_QUIT included
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) { }
    }

    bool ClickStartAndWaitForTheRun()
    {
        // Observations add up over the runs of a test, so a second run waits for the eighth and
        // not the fourth.
        const std::size_t before = observations.size();
        ClickWithMouse(command1);
        // Four observations a run: three pauses and one after it.
        return PumpUntil([&] { return observations.size() >= before + 4; }, 5000, form);
    }

    std::vector<std::wstring> Picture1Lines() const { return TextLines(WindowText(picture1)); }

    HWND form = nullptr;
    HWND command1 = nullptr;
    HWND check1 = nullptr;
    HWND picture1 = nullptr;
    HWND label1 = nullptr;
    int ticks = 0;
    std::vector<Observation> observations;
    std::function<void(int observation)> duringRun;
};

TEST_F(Form1Test, StartsIdleWithFocusOnStart)
{
    EXPECT_EQ(WindowText(form), L"准备中");
    EXPECT_EQ(SendMessageW(check1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(WindowText(picture1), L"");
    EXPECT_TRUE(IsWindowEnabled(command1));
    EXPECT_EQ(GetFocus(), command1);
    EXPECT_EQ(WindowText(command1), L"开始");
    EXPECT_EQ(WindowText(check1), L"使用timeBeginPeriod");
    EXPECT_EQ(WindowText(label1), L"Sleep精度:");
    // Both sizes are checked, since a window class holds the large and the small icon separately.
    EXPECT_NE(GetClassLongPtrW(form, GCLP_HICON), 0);
    EXPECT_NE(GetClassLongPtrW(form, GCLP_HICONSM), 0);
}

TEST_F(Form1Test, ClickingTheBoxWhenIdleChangesOnlyTheBox)
{
    ClickWithMouse(check1);
    // The click travels through the input queue, so the box changes only some time after it was
    // sent.
    ASSERT_TRUE(PumpUntil([&] { return SendMessageW(check1, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 2000, form));
    // The condition never comes true, so this simply pumps messages for 100 ms, time for an
    // unwanted run to show itself.
    PumpUntil([] { return false; }, 100, form);
    EXPECT_TRUE(CallLog().empty()) << "a timing call without a run";
    EXPECT_EQ(WindowText(form), L"准备中");
    EXPECT_EQ(WindowText(picture1), L"");
    EXPECT_TRUE(IsWindowEnabled(command1));
}

TEST_F(Form1Test, TabGoesFromStartToPaneToCheckBox)
{
    // First the order as the dialog functions see it, then real keys, which also need the message
    // loop to handle Tab.
    EXPECT_EQ(GetNextDlgTabItem(form, command1, FALSE), picture1);
    EXPECT_EQ(GetNextDlgTabItem(form, picture1, FALSE), check1);
    EXPECT_EQ(GetNextDlgTabItem(form, check1, FALSE), command1);

    PressKey(VK_TAB);
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == picture1; }, 2000, form));
    PressKey(VK_TAB);
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == check1; }, 2000, form));
}

TEST_F(Form1Test, LayoutAt96DpiMatchesTheDesign)
{
    const int dpi = ScreenDotsPerInch();
    // The pixel figures below hold at 15 twips to a pixel, which is 96 dpi.
    if (dpi != 96) {
        GTEST_SKIP() << "display is " << dpi << " dpi";
    }
    RECT client;
    GetClientRect(form, &client);
    // A client area starts at 0, 0, so its right and bottom are its width and height.
    EXPECT_EQ(client.right, 274);
    EXPECT_EQ(client.bottom, 174);

    struct Expected {
        Form1Control id;
        RECT pixels; // left, top, right, bottom
    };
    const Expected controls[] = {
        {Label1Id, {12, 9, 12 + 97, 9 + 16}},
        {Check1Id, {99, 8, 99 + 160, 8 + 16}},
        {Picture1Id, {9, 27, 9 + 166, 27 + 136}},
        {Command1Id, {183, 27, 183 + 79, 27 + 136}},
    };
    for (const Expected& expected : controls) {
        RECT area;
        GetWindowRect(GetDlgItem(form, expected.id), &area);
        // GetWindowRect answers in screen coordinates. Mapping both corners turns them into the
        // form's own, in which the design is written.
        MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&area), 2);
        EXPECT_EQ(area.left, expected.pixels.left) << "control " << expected.id;
        EXPECT_EQ(area.top, expected.pixels.top) << "control " << expected.id;
        EXPECT_EQ(area.right, expected.pixels.right) << "control " << expected.id;
        EXPECT_EQ(area.bottom, expected.pixels.bottom) << "control " << expected.id;
    }
}

// Run in a Wine prefix whose display is set to 144 dpi (see CMakeLists.txt).
class Form1AtHighDpi : public Form1Test { };

TEST_F(Form1AtHighDpi, LayoutScalesWithTheDisplay)
{
    const int dpi = ScreenDotsPerInch();
    // Fails where the other layout test skips: on a display of another density this test would
    // prove nothing.
    ASSERT_EQ(dpi, 144);

    RECT client;
    GetClientRect(form, &client);
    // An inch has 1440 twips, so at 144 dpi a pixel is 10 of them.
    EXPECT_EQ(client.right, 411); // 4110 twips at 144 dpi
    EXPECT_EQ(client.bottom, 261);
    RECT button;
    GetWindowRect(command1, &button);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&button), 2);
    // 2745, 405, 1185 and 2040 twips, rounded to the nearest pixel.
    EXPECT_EQ(button.left, 275);
    // 405 twips are 40.5 pixels, and halves go up to 41, just as 274.5 becomes 275 for the left
    // edge.
    EXPECT_EQ(button.top, 41);
    // The width is rounded by itself, 118.5 to 119. Taken from the rounded edges it would be one
    // less: the right edge is 3930 twips, or 393 pixels, and 393 - 275 is 118.
    EXPECT_EQ(button.right - button.left, 119);
    EXPECT_EQ(button.bottom - button.top, 204);

    LOGFONTW label{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(label1, WM_GETFONT, 0, 0)), sizeof label, &label);
    EXPECT_EQ(label.lfHeight, -18); // 9 pt at 144 dpi
}

TEST_F(Form1Test, LabelInSimSunNinePointOthersInTheMessageFont)
{
    LOGFONTW label{};
    ASSERT_GT(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(label1, WM_GETFONT, 0, 0)), sizeof label, &label), 0);
    EXPECT_STREQ(label.lfFaceName, L"SimSun");
    // A negative height asks for the size of the characters without the leading. Nine points at 96
    // dpi give 9 * 96 / 72 = 12, so -12.
    EXPECT_EQ(label.lfHeight, -MulDiv(9, ScreenDotsPerInch(), 72));
    EXPECT_EQ(label.lfWeight, FW_NORMAL);
    EXPECT_FALSE(label.lfItalic);
    EXPECT_FALSE(label.lfUnderline);
    EXPECT_FALSE(label.lfStrikeOut);

    NONCLIENTMETRICSW metrics{};
    // The system uses this field to tell the structure's version and refuses the call if it isn't
    // set.
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    // The label is left out, as it alone has SimSun.
    for (HWND control : {command1, check1, picture1}) {
        LOGFONTW font{};
        ASSERT_GT(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font), 0);
        EXPECT_STREQ(font.lfFaceName, metrics.lfMessageFont.lfFaceName);
        EXPECT_EQ(font.lfHeight, metrics.lfMessageFont.lfHeight);
        // Asked for with the Chinese character set, so the texts show on any system.
        EXPECT_EQ(font.lfCharSet, GB2312_CHARSET);
    }
}

// Every control's text is drawn from glyphs its font really has, not boxes;
// also run in a stock Wine prefix, without the test prefix's font
// replacements. (The title is drawn by the system in its caption font.)
TEST_F(Form1Test, EveryTextHasItsGlyphsInItsFont)
{
    // The pane is empty until a run has printed, and an empty text would have no glyphs to check.
    ASSERT_TRUE(ClickStartAndWaitForTheRun());
    for (HWND control : {label1, check1, picture1, command1}) {
        const std::wstring text = WindowText(control);
        ASSERT_FALSE(text.empty());
        std::vector<WORD> glyphs(text.size());
        DWORD converted = GDI_ERROR;
        {
            WindowDC dc(control);
            // Declared after the device context, so it is destroyed first, while the context still
            // exists.
            SelectedObject font(dc.get(), reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
            converted = GetGlyphIndicesW(
                dc.get(), text.c_str(), static_cast<int>(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
        }
        ASSERT_NE(converted, GDI_ERROR);
        for (std::size_t index = 0; index < text.size(); ++index) {
            // Line breaks divide the pane's text and aren't drawn, so they need no glyph.
            if (text[index] != L'\r' && text[index] != L'\n') {
                EXPECT_NE(glyphs[index], 0xFFFF) << "no glyph for character " << index << " of " << Narrow(text);
            }
        }
    }
}

TEST_F(Form1Test, AClickRunsTheTestBusyAtEveryPause)
{
    ASSERT_TRUE(ClickStartAndWaitForTheRun());

    ASSERT_EQ(observations.size(), 4u);
    for (int pause = 0; pause < 3; ++pause) {
        EXPECT_EQ(observations[pause].caption, L"测试中") << "pause " << pause + 1;
        EXPECT_FALSE(observations[pause].startEnabled) << "pause " << pause + 1;
    }
    EXPECT_EQ(observations[3].caption, L"准备中");
    EXPECT_TRUE(observations[3].startEnabled);

    // The fake sleep lasts exactly as long as asked for, so each average equals its request.
    const std::vector<std::wstring> expected{L"测试1ms精度:", L"  >1ms平均精度: 1", L"测试5ms精度:",
        L"  >5ms平均精度: 5", L"测试50ms精度:", L"  >50ms平均精度: 50"};
    EXPECT_EQ(Picture1Lines(), expected);
    EXPECT_EQ(GetFocus(), command1);
    EXPECT_EQ(CountLogged("timeBeginPeriod(1)"), 0);
}

TEST_F(Form1Test, EnterOnTheFocusedButtonRunsTheTest)
{
    PressKey(VK_RETURN);
    // Three and not four: the hook posts only for a mouse click, so a key leaves just the
    // observations of ticks 2, 4 and 6. The last of them is dispatched after the run.
    ASSERT_TRUE(PumpUntil([&] { return observations.size() >= 3; }, 5000, form));
    EXPECT_EQ(Picture1Lines().size(), 6u);
}

TEST_F(Form1Test, EnterElsewhereThanOnTheButtonDoesNothing)
{
    ASSERT_TRUE(ClickStartAndWaitForTheRun());
    const std::vector<std::wstring> lastRun = Picture1Lines();
    // With the log emptied, any entry found at the end must come from a run that Enter started.
    ResetFakeTiming();
    for (HWND focused : {check1, picture1}) {
        SetFocus(focused);
        PressKey(VK_RETURN);
        // The key needs a while to reach the queue. Without this wait the 200 ms of pumping could
        // pass before it arrived, and the test would succeed without having pressed anything.
        ASSERT_TRUE(WaitUntilQueued(QS_KEY));
        PumpUntil([] { return false; }, 200, form);
        EXPECT_EQ(GetFocus(), focused);
    }
    EXPECT_TRUE(CallLog().empty()) << "a run started";
    EXPECT_EQ(Picture1Lines(), lastRun) << "the last results were wiped";
    EXPECT_EQ(SendMessageW(check1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(Form1Test, TheCheckBoxLiesAboveTheLabelWhereTheyOverlap)
{
    // The label's right end overlaps the check box's left end by 150 twips.
    RECT label;
    RECT box;
    GetWindowRect(label1, &label);
    GetWindowRect(check1, &box);
    // Were there no overlap, the point below would lie between the two and prove nothing.
    ASSERT_LT(box.left, label.right);
    // The middle of the shared strip. At 96 dpi it runs from 99 to 109 in the form, so the point
    // is at 104, halfway down the box.
    const POINT overlap{(box.left + label.right) / 2, (box.top + box.bottom) / 2};
    EXPECT_EQ(WindowFromPoint(overlap), check1);
    EXPECT_EQ(ChildWindowFromPointEx(
                  form,
                  [&] {
                      // This function takes the point in the form's client coordinates, while
                      // WindowFromPoint above takes it on the screen.
                      POINT p = overlap;
                      ScreenToClient(form, &p);
                      return p;
                  }(),
                  CWP_SKIPINVISIBLE),
        check1);
    // No window follows the label in the stacking order, so every other control lies above it.
    EXPECT_EQ(GetWindow(label1, GW_HWNDNEXT), nullptr) << "the label is not at the bottom";
    for (HWND control : {label1, check1, picture1, command1}) {
        // Keeps a control from painting over a sibling that lies above it, as the label would over
        // the box's left end.
        EXPECT_TRUE(GetWindowLongW(control, GWL_STYLE) & WS_CLIPSIBLINGS);
    }
}

TEST_F(Form1Test, ASecondClickDuringARunStartsNothing)
{
    duringRun = [&](int observation) {
        if (observation == 1) {
            ClickWithMouse(command1);
            // The run must not go on before the click is in the queue, or it might arrive only
            // after the button is enabled again.
            EXPECT_TRUE(WaitUntilQueued(QS_MOUSEBUTTON));
        }
    };
    ASSERT_TRUE(ClickStartAndWaitForTheRun());
    duringRun = nullptr;
    // A second run started by a late click would need the loop to go on, so it gets 300 ms to
    // appear.
    PumpUntil([] { return false; }, 300, form);

    // Three probes with two clock readings each.
    EXPECT_EQ(CountLogged("GetTickCount"), 6) << "more than one run";
    EXPECT_EQ(observations.size(), 4u);
}

TEST_F(Form1Test, TheBoxChangedDuringARunAppliesToTheNextOne)
{
    struct Case {
        bool checkedAtStart;
        int timerCalls;
    };
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        ResetFakeTiming();
        ticks = 0;
        // Set again after the reset, with the count back at 0, so that the posts fall on the ends
        // of the probes in both rounds.
        Clock().onTick = [this](std::uint32_t) {
            if (++ticks % 2 == 0) {
                PostMessageW(watcher, ObserveMessage, 0, 0);
            }
        };
        // This message changes the box without the notification a click would send.
        SendMessageW(check1, BM_SETCHECK, c.checkedAtStart ? BST_CHECKED : BST_UNCHECKED, 0);
        duringRun = [&](int observation) {
            // Each run leaves four observations, so the second pause is number 2 in the first
            // round and number 6 in the second, and both leave 2.
            if (observation % 4 == 2) { // the run's second pause
                ClickWithMouse(check1);
                EXPECT_TRUE(WaitUntilQueued(QS_MOUSEBUTTON));
            }
        };
        ASSERT_TRUE(ClickStartAndWaitForTheRun());
        EXPECT_EQ(SendMessageW(check1, BM_GETCHECK, 0, 0) == BST_CHECKED, !c.checkedAtStart)
            << "the click on the box did not land";
        // The state at the start decides: a box ticked in the middle brings no call, and one
        // cleared in the middle still gets its matching end.
        EXPECT_EQ(CountLogged("timeBeginPeriod(1)"), c.timerCalls);
        EXPECT_EQ(CountLogged("timeEndPeriod(1)"), c.timerCalls);
    }
}

TEST_F(Form1Test, ASecondRunReplacesTheFirstRunsLines)
{
    ASSERT_TRUE(ClickStartAndWaitForTheRun());
    // Each sleep now costs one millisecond more, so lines kept from the first run would show the
    // wrong averages.
    Clock().sleepCost = [](std::uint32_t request) { return request + 1; };
    ASSERT_TRUE(ClickStartAndWaitForTheRun());

    const std::vector<std::wstring> lines = Picture1Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], L"  >1ms平均精度: 2");
    EXPECT_EQ(lines[3], L"  >5ms平均精度: 6");
    EXPECT_EQ(lines[5], L"  >50ms平均精度: 51");
}

TEST_F(Form1Test, PrintedTextIsRepaintedAndCannotBeReplaced)
{
    ASSERT_TRUE(ClickStartAndWaitForTheRun());
    // Sets the text from outside the form's own code; the pane must keep its six lines.
    SetWindowTextW(picture1, L"typed over");
    EXPECT_EQ(Picture1Lines().size(), 6u);

    // Covered and uncovered: everything is painted again from what was printed.
    InvalidateRect(picture1, nullptr, TRUE);
    // Paints at once, without waiting for the message loop, so the pixels can be read right after
    // it.
    UpdateWindow(picture1);
    const WindowDC pane(picture1);
    const COLORREF background = GetSysColor(COLOR_WINDOW);
    int inked = 0;
    // Looks at the top left corner, where the first line stands. More than 20 pixels unlike the
    // background are asked for, so a few stray ones don't pass as text.
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 80; ++x) {
            inked += GetPixel(pane.get(), x, y) != background ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 20) << "the first line was not painted again";
}

// The callbacks below are plain functions that get no pointer to the test's data, so they share
// these two with it.
HWND failingForm = nullptr;
bool closeSent = false;

// Message boxes are dialogs, and the system gives those the class name #32770. The close is posted
// and not sent, so it is handled by the message box's loop after this listing ends, and closeSent
// keeps later timer ticks from posting another.
BOOL CALLBACK CloseFormIfMessageBox(HWND window, LPARAM)
{
    wchar_t name[16];
    if (!closeSent && GetClassNameW(window, name, 16) && lstrcmpW(name, L"#32770") == 0) {
        PostMessageW(failingForm, WM_CLOSE, 0, 0);
        closeSent = true;
    }
    return TRUE;
}

// Dispatched by the message box's own loop: the user closes the window.
void CALLBACK CloseFormOnceTheMessageIsUp(HWND, UINT, UINT_PTR, DWORD)
{
    // The box belongs to the thread that opened it, so it is found among this thread's top-level
    // windows.
    EnumThreadWindows(GetCurrentThreadId(), CloseFormIfMessageBox, 0);
}

TEST(Form1Failure, ClosingTheWindowWhileTheMessageIsUpStillEndsWithAnError)
{
    ResetFakeTiming();
    Clock().onBeginPeriod = [](std::uint32_t) {
        throw std::runtime_error("winmm.dll: timeBeginPeriod cannot be bound (system error 126)");
    };
    failingForm = CreateForm1(GetModuleHandleW(nullptr), FakeTiming(), SW_SHOWNORMAL);
    ASSERT_NE(failingForm, nullptr);
    closeSent = false;
    // A run asks for the timer period only with the box ticked, and that call is the one made to
    // fail.
    SendMessageW(GetDlgItem(failingForm, Check1Id), BM_SETCHECK, BST_CHECKED, 0);
    // Without a window the system picks the timer's number, which KillTimer needs later. The
    // callback runs from whichever loop dispatches messages at the time, and that includes the one
    // inside the message box.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseFormOnceTheMessageIsUp);

    // Switched on only now, so that blocks freed while the window was set up don't use up the
    // places.
    quarantining = true;
    // Posted, so the run starts inside the message loop. Sent, it would run and fail before the
    // loop was entered.
    PostMessageW(GetDlgItem(failingForm, Command1Id), BM_CLICK, 0, 0);
    const int exitCode = RunForm1MessageLoop(failingForm);
    // Checked before the expectations, so their own frees aren't kept as well.
    const bool untouched = ReleaseQuarantineUntouched();
    KillTimer(nullptr, timer);

    EXPECT_TRUE(closeSent) << "the message box was not seen";
    EXPECT_FALSE(IsWindow(failingForm));
    // Closing the window by itself would end with 0; the failure's 1 must not be lost to it.
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(untouched) << "freed memory was written after the window was gone";
}

} // namespace
