// Form1 in the Win32 API: its controls from the shared design, the output
// pane as a window class of its own, the RunView a run drives, the event loop.
#include "form1.h"

#include "app_resources.h"
#include "form1_design.h"
#include "gdi_holders.h"
#include "run.h"
#include "system_error.h"
#include "utf16.h"

#include <commctrl.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct ChildControl {
    Form1Control id;
    const wchar_t* windowClass;
    const char* text;
    DWORD style;
    DWORD exStyle;
    TwipsRect twips;
};

// Created in tab order: Label1, Command1, Picture1, Check1. A plain push
// button: Enter presses it only while it has the focus (see DM_GETDEFID).
const ChildControl ChildControls[] = {
    {Label1Id, L"STATIC", Label1Text, SS_LEFT | SS_NOPREFIX, 0, Label1Twips},
    {Command1Id, L"BUTTON", Command1Text, BS_PUSHBUTTON | WS_TABSTOP, 0, Command1Twips},
    {Picture1Id, Picture1ClassName, "", WS_TABSTOP, WS_EX_CLIENTEDGE, Picture1Twips},
    {Check1Id, L"BUTTON", Check1Text, BS_AUTOCHECKBOX | WS_TABSTOP, 0, Check1Twips},
};

constexpr DWORD Form1Style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD Form1ExStyle = WS_EX_CONTROLPARENT;

[[noreturn]] void FailWindowOperation(const char* operation)
{
    throw std::runtime_error(std::string(operation) + " failed (" + SystemErrorText(GetLastError()) + ")");
}

// --- Picture1: a drawing surface that keeps what was printed on it ---------

struct PrintedLine {
    std::wstring text;
    int y;
};

// The print position (0, 0) sits this far inside the pane's client area,
// leaving room for the focus rectangle around the text.
constexpr int Picture1Margin = 2;

struct Picture1State {
    HFONT font = nullptr;
    std::vector<PrintedLine> lines;
    int printY = 0;
};

Picture1State* Picture1StateOf(HWND pane)
{
    return reinterpret_cast<Picture1State*>(GetWindowLongPtrW(pane, GWLP_USERDATA));
}

int LineHeight(HWND pane, HFONT font)
{
    const WindowDC dc(pane);
    const SelectedObject selected(dc.get(), font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.get(), &metrics);
    return metrics.tmHeight + metrics.tmExternalLeading;
}

void DrawPicture1(HWND pane, HDC dc, const Picture1State& state)
{
    RECT client;
    GetClientRect(pane, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    const SelectedObject font(dc, state.font);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    for (const PrintedLine& line : state.lines) {
        TextOutW(dc, Picture1Margin, Picture1Margin + line.y, line.text.c_str(), static_cast<int>(line.text.size()));
    }
    if (GetFocus() == pane && !(SendMessageW(pane, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
        // Inside the margin, clear of the printed text's first pixel column.
        RECT focus = client;
        InflateRect(&focus, -1, -1);
        DrawFocusRect(dc, &focus);
    }
}

void PaintPicture1(HWND pane, const Picture1State& state)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(pane, &paint);
    DrawPicture1(pane, dc, state);
    EndPaint(pane, &paint);
}

// The window text mirrors the printed lines, for screen readers and tests.
void SyncPicture1Text(HWND pane, const Picture1State& state)
{
    std::wstring text;
    for (const PrintedLine& line : state.lines) {
        if (!text.empty()) {
            text += L"\r\n";
        }
        text += line.text;
    }
    if (!DefWindowProcW(pane, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()))) {
        FailWindowOperation("Setting the output pane's text");
    }
}

LRESULT CALLBACK Picture1Proc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam)
{
    Picture1State* state = Picture1StateOf(pane);
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(pane, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Picture1State));
        return DefWindowProcW(pane, message, wParam, lParam);
    }
    // Before WM_NCCREATE (WM_GETMINMAXINFO) and after WM_NCDESTROY there is
    // no state: the system's handling only.
    if (state == nullptr) {
        return DefWindowProcW(pane, message, wParam, lParam);
    }
    switch (message) {
    case WM_NCDESTROY:
        delete state;
        SetWindowLongPtrW(pane, GWLP_USERDATA, 0);
        break;
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) {
            InvalidateRect(pane, nullptr, TRUE);
        }
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
    case WM_SETTEXT:
        return FALSE; // printing is the only way to put text here
    case WM_ERASEBKGND:
        return TRUE; // painted whole in WM_PAINT
    case WM_PAINT:
        PaintPicture1(pane, *state);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The focus rectangle is part of the painting: redraw to show or hide it.
        InvalidateRect(pane, nullptr, FALSE);
        break;
    case WM_LBUTTONDOWN:
        SetFocus(pane);
        return 0;
    }
    return DefWindowProcW(pane, message, wParam, lParam);
}

void ClearPicture1(HWND pane)
{
    Picture1State& state = *Picture1StateOf(pane);
    state.lines.clear();
    state.printY = 0;
    SyncPicture1Text(pane, state);
    InvalidateRect(pane, nullptr, TRUE);
    UpdateWindow(pane);
}

void PrintPicture1(HWND pane, const std::wstring& text)
{
    Picture1State& state = *Picture1StateOf(pane);
    state.lines.push_back({text, state.printY});
    state.printY += LineHeight(pane, state.font);
    SyncPicture1Text(pane, state);
    // Drawn now, not at the next event pause: the header shows during its probe.
    InvalidateRect(pane, nullptr, FALSE);
    UpdateWindow(pane);
}

// --- Form1 ------------------------------------------------------------------

struct Form1State {
    const TimingCalls* timing = nullptr;
    OwnedFont messageFont; // the default font, when we could make it
    HFONT defaultFont = nullptr; // messageFont, or the stock GUI font
    OwnedFont labelFont;
    HWND lastFocus = nullptr;
    bool running = false;
    int exitCode = 0;
};

// Every message of the thread goes through here, idle and at a run's pauses
// alike, so Tab, Space and Enter behave the same in both.
void DispatchForm1Message(HWND form, MSG& message)
{
    if (!IsWindow(form) || !IsDialogMessageW(form, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

Form1State* FormState(HWND form)
{
    return reinterpret_cast<Form1State*>(GetWindowLongPtrW(form, GWLP_USERDATA));
}

class Win32RunView final : public RunView {
public:
    explicit Win32RunView(HWND form) : form_(form) { }

    void SetCaption(const std::string& text) override
    {
        if (!SetWindowTextW(form_, Widen(text).c_str())) {
            FailWindowOperation("Setting the window title");
        }
    }
    // Disabling the focused button would leave the keyboard focus nowhere;
    // it is remembered here and given back when the run ends, so Space or
    // Enter can start the next run at once. Focus the user moved elsewhere
    // during the run stays where it is.
    void SetStartEnabled(bool enabled) override
    {
        HWND button = Control(Command1Id);
        const bool hadFocus = GetFocus() == button;
        EnableWindow(button, enabled ? TRUE : FALSE);
        if (enabled && (GetFocus() == nullptr || focusWasOnButton_)) {
            SetFocus(button);
        }
        if (!enabled) {
            focusWasOnButton_ = hadFocus;
        }
    }
    bool IsTimeBeginPeriodChecked() override
    {
        return SendMessageW(Control(Check1Id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    void ClearOutput() override { ClearPicture1(Control(Picture1Id)); }
    void PrintLine(const std::string& text) override { PrintPicture1(Control(Picture1Id), Widen(text)); }
    void PumpEvents() override
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // The window was closed: hand the quit on to the event loop
                // and end the run here.
                PostQuitMessage(static_cast<int>(message.wParam));
                throw RunStopped();
            }
            DispatchForm1Message(form_, message);
        }
        if (!IsWindow(form_)) {
            throw RunStopped();
        }
    }

private:
    HWND Control(Form1Control id) const
    {
        HWND control = GetDlgItem(form_, id);
        if (control == nullptr) {
            FailWindowOperation("Finding a control of the window");
        }
        return control;
    }

    HWND form_;
    bool focusWasOnButton_ = false;
};

// A failure the run did not catch: the user is told, then the program ends.
// The exit code is set before the message box: the window may be closed from
// inside the box's own message loop, which destroys Form1 and its state, and
// its WM_DESTROY must already post the failure.
void EndWithError(HWND form, Form1State& state, const char* what)
{
    state.exitCode = 1;
    ShowFatalError(form, what);
    if (IsWindow(form)) {
        DestroyWindow(form);
    }
}

void OnCommand1Click(HWND form, Form1State& state)
{
    // A BM_CLICK sent to the disabled button still arrives here.
    if (!IsWindowEnabled(GetDlgItem(form, Command1Id))) {
        return;
    }
    Win32RunView view(form);
    const RunOutcome outcome = ClickStart(view, state.running, *state.timing);
    if (outcome.kind == RunOutcome::Failed) {
        EndWithError(form, state, outcome.failure.c_str());
    }
}

int TwipsToPixels(int twips, int dotsPerInch)
{
    return MulDiv(twips, dotsPerInch, TwipsPerInch);
}

struct ScreenDpi {
    int x;
    int y;
};

ScreenDpi ReadScreenDpi()
{
    const WindowDC screen(nullptr);
    return {GetDeviceCaps(screen.get(), LOGPIXELSX), GetDeviceCaps(screen.get(), LOGPIXELSY)};
}

// Label1's font as the design gives it: SimSun, regular, no decoration.
LOGFONTW Label1LogFont(int dpiY)
{
    LOGFONTW font{};
    font.lfHeight = -MulDiv(Label1FontPoints, dpiY, 72); // character height, from points
    font.lfWeight = FW_NORMAL;
    font.lfItalic = FALSE;
    font.lfUnderline = FALSE;
    font.lfStrikeOut = FALSE;
    font.lfCharSet = GB2312_CHARSET;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    const std::wstring face = Widen(Label1FontFace);
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    return font;
}

bool CreateChildControls(HWND form, Form1State& state)
{
    const auto [dpiX, dpiY] = ReadScreenDpi();

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        // The system's message font, asked for with the Chinese character set:
        // Chinese Windows already has it, and elsewhere (Windows with East
        // Asian support, Wine) the font mapper then draws the texts, not boxes.
        metrics.lfMessageFont.lfCharSet = GB2312_CHARSET;
        state.messageFont = OwnedFont(CreateFontIndirectW(&metrics.lfMessageFont));
    }
    state.defaultFont = state.messageFont.get() != nullptr ? state.messageFont.get()
                                                           : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    const LOGFONTW label = Label1LogFont(dpiY);
    state.labelFont = OwnedFont(CreateFontIndirectW(&label));

    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(form, GWLP_HINSTANCE));
    for (const ChildControl& child : ChildControls) {
        HWND control = CreateWindowExW(child.exStyle, child.windowClass, Widen(child.text).c_str(),
            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | child.style, TwipsToPixels(child.twips.left, dpiX),
            TwipsToPixels(child.twips.top, dpiY), TwipsToPixels(child.twips.width, dpiX),
            TwipsToPixels(child.twips.height, dpiY), form, reinterpret_cast<HMENU>(static_cast<INT_PTR>(child.id)),
            instance, nullptr);
        if (control == nullptr) {
            return false;
        }
        HFONT font = child.id == Label1Id && state.labelFont.get() ? state.labelFont.get() : state.defaultFont;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // The label's box overlaps the check box's left end: the label goes to
    // the bottom, so clicks and WindowFromPoint there find the check box. It
    // takes no focus, so the tab order of the others stays as created.
    SetWindowPos(GetDlgItem(form, Label1Id), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return true;
}

LRESULT CALLBACK Form1Proc(HWND form, UINT message, WPARAM wParam, LPARAM lParam)
{
    Form1State* state = FormState(form);
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* newState = new Form1State;
        newState->timing = static_cast<const TimingCalls*>(created->lpCreateParams);
        SetWindowLongPtrW(form, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(newState));
        return DefWindowProcW(form, message, wParam, lParam);
    }
    // Before WM_NCCREATE (WM_GETMINMAXINFO) and after WM_NCDESTROY there is
    // no state: the system's handling only.
    if (state == nullptr) {
        return DefWindowProcW(form, message, wParam, lParam);
    }
    switch (message) {
    case WM_CREATE:
        return CreateChildControls(form, *state) ? 0 : -1;
    case WM_COMMAND:
        if (LOWORD(wParam) == Command1Id && HIWORD(wParam) == BN_CLICKED) {
            OnCommand1Click(form, *state);
            return 0;
        }
        break;
    case DM_GETDEFID:
        // IsDialogMessage asks this on Enter. Only the focused Start button
        // answers Enter; on the check box or the pane it does nothing.
        if (GetFocus() == GetDlgItem(form, Command1Id)) {
            return MAKELRESULT(Command1Id, DC_HASDEFID);
        }
        return 0;
    case WM_ACTIVATE:
        // Keyboard focus stays where the user left it across deactivation.
        if (LOWORD(wParam) == WA_INACTIVE) {
            state->lastFocus = GetFocus();
        } else if (state->lastFocus && IsWindow(state->lastFocus) && IsWindowEnabled(state->lastFocus)) {
            SetFocus(state->lastFocus);
            return 0;
        }
        break;
    case WM_DESTROY:
        PostQuitMessage(state->exitCode);
        return 0;
    case WM_NCDESTROY:
        // The controls are gone by now; their fonts go with the state.
        delete state;
        SetWindowLongPtrW(form, GWLP_USERDATA, 0);
        break;
    }
    return DefWindowProcW(form, message, wParam, lParam);
}

bool RegisterClasses(HINSTANCE instance)
{
    static bool registered = false;
    if (registered) {
        return true;
    }
    // Shared: the system owns them and frees them with the module.
    HICON bigIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(APP_ICON), IMAGE_ICON,
        GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
    HICON smallIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(APP_ICON), IMAGE_ICON,
        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = Form1Proc;
    form.hInstance = instance;
    form.hIcon = bigIcon;
    form.hIconSm = smallIcon;
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    form.lpszClassName = Form1ClassName;

    WNDCLASSEXW pane{};
    pane.cbSize = sizeof pane;
    pane.style = CS_HREDRAW | CS_VREDRAW;
    pane.lpfnWndProc = Picture1Proc;
    pane.hInstance = instance;
    pane.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    pane.lpszClassName = Picture1ClassName;

    registered = RegisterClassExW(&form) != 0 && RegisterClassExW(&pane) != 0;
    return registered;
}

} // namespace

HWND CreateForm1(HINSTANCE instance, const TimingCalls& timing, int showCommand)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    if (!InitCommonControlsEx(&controls)) {
        InitCommonControls();
    }
    if (!RegisterClasses(instance)) {
        return nullptr;
    }

    const ScreenDpi dpi = ReadScreenDpi();
    RECT outer{0, 0, TwipsToPixels(Form1ClientWidth, dpi.x), TwipsToPixels(Form1ClientHeight, dpi.y)};
    AdjustWindowRectEx(&outer, Form1Style, FALSE, Form1ExStyle);

    HWND form = CreateWindowExW(Form1ExStyle, Form1ClassName, Widen(IdleCaption).c_str(), Form1Style, CW_USEDEFAULT,
        CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance,
        const_cast<TimingCalls*>(&timing));
    if (form == nullptr) {
        return nullptr;
    }
    ShowWindow(form, showCommand);
    UpdateWindow(form);
    SetFocus(GetDlgItem(form, Command1Id));
    return form;
}

int RunForm1MessageLoop(HWND form)
{
    MSG message;
    BOOL result;
    while ((result = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (result == -1) {
            return 1;
        }
        DispatchForm1Message(form, message);
    }
    return static_cast<int>(message.wParam);
}

void ShowFatalError(HWND owner, const char* what)
{
    const std::wstring text = Widen(FatalErrorIntro) + L"\r\n\r\n" + Widen(what);
    MessageBoxW(owner, text.c_str(), Widen(FatalErrorTitle).c_str(), MB_OK | MB_ICONERROR);
}
