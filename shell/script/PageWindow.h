#pragma once

#include "WebWindows.h"

#include <string>

namespace quillorbit {

// The shell's record of one web window. Deleting the record neither closes the window nor frees its
// view: a window is closed before its record goes.
class PageWindow {
public:
    // Asks for a new web window; when none is made the record stays without one.
    PageWindow(WebWindows&, protocol::WindowKind, const ScreenRect&);
    // The record of a window that already exists (the login window, made by the program at start-up).
    PageWindow(WebWindows&, protocol::WindowKind, const ScreenRect&, WindowHandle);

    bool hasWindow() const { return m_handle; }
    WindowHandle handle() const { return m_handle; }
    protocol::WindowKind kind() const { return m_kind; }
    const ScreenRect& rect() const { return m_rect; }

    // Set once the main frame of the window's first page has been parsed.
    bool hasFirstPage() const { return m_firstPage; }
    void markFirstPage() { m_firstPage = true; }

    // A text that begins with "http://", "https://" or "file:///" (any case) is loaded as an address,
    // any other as an HTML document.
    void load(const std::u16string& text);
    // Destroys the window; the record is left to its owner.
    void close();

private:
    WebWindows& m_windows;
    protocol::WindowKind m_kind;
    ScreenRect m_rect;
    WindowHandle m_handle { 0 };
    bool m_firstPage { false };
};

bool isLoadedAsAddress(std::u16string_view);

} // namespace quillorbit
