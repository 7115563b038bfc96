#pragma once

#include "ProcessProtocol.h"
#include "WindowHandle.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillorbit {

// The web windows as the shell logic uses them. The real one asks the program to carry out what concerns
// windows and runs scripts here, in the web process; tests use a fake that records the calls.
class WebWindows {
public:
    virtual ~WebWindows() = default;

    // Makes a hidden web window of this kind at the rectangle, centred on the primary screen; 0 when
    // none can be made.
    virtual WindowHandle createWebWindow(protocol::WindowKind, const ScreenRect&) = 0;
    virtual void showWindow(WindowHandle, bool show) = 0;
    // Moves the window's corner to the screen's top-left corner and shows it.
    virtual void moveToScreen(WindowHandle, int32_t screen) = 0;
    // Destroys the window; no destroyed notification follows.
    virtual void destroyWindow(WindowHandle) = 0;
    virtual void loadHtml(WindowHandle, const std::string& html) = 0;
    virtual void loadUri(WindowHandle, const std::string& uri) = 0;
    // Runs one of the program's own scripts in the window's main frame at once; what it throws is
    // reported under its name.
    virtual void runScript(WindowHandle, const std::u16string& script, std::string_view name) = 0;
    // The main frame's document title; "notitle" when there is no document.
    virtual std::u16string title(WindowHandle) = 0;
    virtual void beginDrag(WindowHandle) = 0;
    virtual void openBrowser(const std::string& uri) = 0;
};

} // namespace quillorbit
