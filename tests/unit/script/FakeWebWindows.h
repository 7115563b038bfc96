/*
 * Records each request the shell makes of its web windows as one short line in calls, so a test
 * can compare the whole sequence with a list of strings. Created windows get their handles from
 * nextHandle, which starts at 2 and grows by one per window. Setting refuseWindows makes creation
 * answer 0 and record nothing. title answers from titles, a map a test fills, and answers
 * "notitle" for any other handle.
 */
#pragma once

#include "WebWindows.h"
#include "Text.h"

#include <map>
#include <string>
#include <vector>

namespace quillorbit {

// Web windows that record what the shell asks of them, one line per call.
class FakeWebWindows : public WebWindows {
public:
    std::vector<std::string> calls;
    std::map<WindowHandle, std::u16string> titles;
    bool refuseWindows { false };
    WindowHandle nextHandle { 2 };

    WindowHandle createWebWindow(protocol::WindowKind kind, const ScreenRect& r) override
    {
        if (refuseWindows)
            return 0;
        calls.push_back(std::string("create ") + protocol::windowKindName(kind) + " " + std::to_string(r.left) + "," + std::to_string(r.top)
            + "," + std::to_string(r.right) + "," + std::to_string(r.bottom) + " -> " + std::to_string(nextHandle));
        return nextHandle++;
    }
    void showWindow(WindowHandle h, bool show) override { calls.push_back((show ? "show " : "hide ") + std::to_string(h)); }
    void moveToScreen(WindowHandle h, int32_t screen) override { calls.push_back("move " + std::to_string(h) + " to " + std::to_string(screen)); }
    void destroyWindow(WindowHandle h) override { calls.push_back("destroy " + std::to_string(h)); }
    // Only the first 15 characters are kept, which is exactly "<!DOCTYPE html>" for a full page,
    // so expected lines stay short.
    void loadHtml(WindowHandle h, const std::string& html) override { calls.push_back("html " + std::to_string(h) + " " + html.substr(0, 15)); }
    void loadUri(WindowHandle h, const std::string& uri) override { calls.push_back("uri " + std::to_string(h) + " " + uri); }
    void runScript(WindowHandle h, const std::u16string& script, std::string_view) override
    {
        // Name scripts by what they start with.
        std::string text = utf16ToUtf8(script);
        // The checks run in this order, so a script holding both markers is named jquery; any
        // other script is named by its first 20 bytes of UTF-8.
        std::string name = text.find("jQuery") != std::string::npos ? "jquery" : text.find("Quillorbit Expression") != std::string::npos ? "emoticons" : text.substr(0, 20);
        calls.push_back("run " + std::to_string(h) + " " + name);
    }
    std::u16string title(WindowHandle h) override
    {
        auto it = titles.find(h);
        return it == titles.end() ? u"notitle" : it->second;
    }
    void beginDrag(WindowHandle h) override { calls.push_back("drag " + std::to_string(h)); }
    void openBrowser(const std::string& uri) override { calls.push_back("browser " + uri); }
};

} // namespace quillorbit
