// Owners of the GDI resources Form1 takes, so each acquisition carries its
// release: a window's DC, an object selected into a DC, a font we created.
#pragma once

#include <windows.h>

// GetDC / ReleaseDC.
class WindowDC {
public:
    explicit WindowDC(HWND window) : window_(window), dc_(GetDC(window)) { }
    ~WindowDC()
    {
        if (dc_ != nullptr) {
            ReleaseDC(window_, dc_);
        }
    }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;

    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// SelectObject, and the previous object selected back.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) { }
    ~SelectedObject()
    {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) {
            SelectObject(dc_, previous_);
        }
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A font from CreateFontIndirectW, deleted with its owner.
class OwnedFont {
public:
    OwnedFont() = default;
    explicit OwnedFont(HFONT font) : font_(font) { }
    ~OwnedFont()
    {
        if (font_ != nullptr) {
            DeleteObject(font_);
        }
    }
    OwnedFont(const OwnedFont&) = delete;
    OwnedFont& operator=(const OwnedFont&) = delete;
    OwnedFont& operator=(OwnedFont&& other) noexcept
    {
        if (this != &other) {
            if (font_ != nullptr) {
                DeleteObject(font_);
            }
            font_ = other.font_;
            other.font_ = nullptr;
        }
        return *this;
    }

    HFONT get() const { return font_; }

private:
    HFONT font_ = nullptr;
};
