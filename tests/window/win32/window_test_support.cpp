// Helpers for tests that drive real Win32 windows.
#include "window_test_support.h"

#include "gdi_holders.h"

#include <cstdio>

// Gives the window tests their means of reading text, sending input, pumping messages and
// capturing the screen. ClickWithMouse and PressKey return once the input is queued, so a caller
// must wait for the effect, using PumpUntil when the window belongs to its own thread. No state is
// kept between calls.
std::wstring WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

// Empty text gives no lines, while a trailing separator gives a last empty one: "a\r\n" becomes
// "a" and "".
std::vector<std::wstring> TextLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    if (text.empty()) {
        return lines;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(L"\r\n", start);
        lines.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) {
            return lines;
        }
        start = end + 2;
    }
}

void ClickWithMouse(HWND control)
{
    RECT area;
    GetWindowRect(control, &area);
    SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
    INPUT clicks[2]{};
    clicks[0].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].type = INPUT_MOUSE;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // Sending press and release in one call keeps other input from falling between them.
    SendInput(2, clicks, sizeof(INPUT));
}

void PressKey(WORD virtualKey)
{
    INPUT keys[2]{};
    keys[0].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = virtualKey;
    keys[0].ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, 0));
    keys[1].type = INPUT_KEYBOARD;
    keys[1].ki.wVk = virtualKey;
    keys[1].ki.wScan = keys[0].ki.wScan;
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
}

bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds, HWND dialog)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > milliseconds) {
            return false;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // IsDialogMessageW has already handled a message when it returns true, so dispatching
            // it again would process it twice. The window is checked each time because an earlier
            // message may have destroyed it.
            if (dialog == nullptr || !IsWindow(dialog) || !IsDialogMessageW(dialog, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        // Sleeps until a message arrives, but at most 10 ms, so a condition that changes without
        // one is still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

bool SaveWindowPicture(HWND window, const std::wstring& path)
{
    RECT area;
    GetWindowRect(window, &area);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;

    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height; // bottom-up, as BMP files store rows
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of 4 bytes: a width of 101 needs 303 and takes 304.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    header.biSizeImage = stride * static_cast<DWORD>(height);

    const WindowDC screen(nullptr);
    HDC memory = CreateCompatibleDC(screen.get());
    void* bits = nullptr;
    HBITMAP picture =
        CreateDIBSection(screen.get(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, picture);
    // Copies from the screen, so whatever covers the window is in the picture too.
    const bool copied = BitBlt(memory, 0, 0, width, height, screen.get(), area.left, area.top, SRCCOPY) != 0;
    // GDI may batch drawing, so it is flushed before bits is read directly.
    GdiFlush();

    bool saved = false;
    if (copied && bits != nullptr) {
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42; // "BM"
        file.bfOffBits = sizeof file + sizeof header;
        file.bfSize = file.bfOffBits + header.biSizeImage;
        if (FILE* out = _wfopen(path.c_str(), L"wb")) {
            saved = fwrite(&file, sizeof file, 1, out) == 1 && fwrite(&header, sizeof header, 1, out) == 1 &&
                fwrite(bits, header.biSizeImage, 1, out) == 1;
            // fclose comes first in the condition so that the file is closed even after a failed
            // write, and a failure in its final flush counts.
            saved = fclose(out) == 0 && saved;
        }
    }
    // A bitmap cannot be deleted while selected into a device context, so the previous one goes
    // back first.
    SelectObject(memory, previous);
    DeleteObject(picture);
    DeleteDC(memory);
    return saved;
}

int ScreenDotsPerInch()
{
    const WindowDC screen(nullptr);
    return GetDeviceCaps(screen.get(), LOGPIXELSY);
}
