// Helpers for tests that drive real Win32 windows.
#pragma once

#include "utf16.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

std::wstring WindowText(HWND window);

// The screen's vertical dots per inch.
int ScreenDotsPerInch();

// The lines of a multi-line window text (CR LF separated).
std::vector<std::wstring> TextLines(const std::wstring& text);

// A left click in the middle of `control`, through the system's input queue
// as a user's click arrives.
void ClickWithMouse(HWND control);
// One key press and release through the input queue.
void PressKey(WORD virtualKey);

// Dispatches this thread's messages until `done` holds or `milliseconds` pass,
// with the dialog keys (Tab, Enter, Space) of `dialog` as its event loop has them.
bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds, HWND dialog = nullptr);

// Saves the screen area of `window` as a 24-bit BMP file.
bool SaveWindowPicture(HWND window, const std::wstring& path);
