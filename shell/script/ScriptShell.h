#pragma once

#include "WebWindows.h"
#include "MainThread.h"
#include "MonitorList.h"
#include "PageWindow.h"
#include "ScreenTable.h"
#include "ServiceHosts.h"

#include <map>
#include <memory>

namespace quillorbit {

constexpr std::u16string_view kDisplayPageTitle = u"Quillorbit-大屏幕";

// The shell's state in the web process: the screens table with its display windows, the login window's
// and the feed window's records, and the handlers that every web window gets. Runs on the web process's
// main thread only, like every page script.
class ScriptShell {
public:
    ScriptShell(WebWindows&, MonitorList, ServiceHosts);
    ~ScriptShell();
    ScriptShell(const ScriptShell&) = delete;
    ScriptShell& operator=(const ScriptShell&) = delete;

    WebWindows& windows() { return m_windows; }
    const MonitorList& monitors() const { return m_monitors; }
    const ServiceHosts& hosts() const { return m_hosts; }
    ScreenTable& screens() { return m_screens; }

    // The login and control window, which the program makes at start-up.
    PageWindow& loginControlWindow();
    // The feed window, made and loaded with the feed page when there is none.
    PageWindow* feedWindow();
    PageWindow* existingFeedWindow() const { return m_feedWindow.get(); }
    // False when there is no feed window; otherwise closes it and forgets it.
    bool destroyFeedWindow();

    // Opens the display window of a screen; the feed window is made first, whatever the answer.
    bool openDisplayWindow(int32_t screen);
    // Closes the display window of a screen; the last one takes the feed window with it.
    bool closeDisplayWindow(int32_t screen);
    // The display page's address for this program's version.
    std::string displayPageUrl() const;

    // The record of the display window open on a screen, or null.
    PageWindow* displayWindow(int32_t screen);

    // The record of a window, by handle; null for a window the shell no longer keeps.
    PageWindow* windowForHandle(WindowHandle);

    // A window that went without the shell's own closing: its reference or slot is cleared.
    void releaseDestroyedWindow(WindowHandle);

    // A frame's document of this window has been parsed.
    void documentReady(WindowHandle, bool mainFrame);

    // The feed page's text, with the service's hosts in it.
    std::u16string feedPageText() const;

private:
    MainThread m_mainThread;
    WebWindows& m_windows;
    MonitorList m_monitors;
    ServiceHosts m_hosts;
    ScreenTable m_screens;
    std::unique_ptr<PageWindow> m_loginWindow;
    std::unique_ptr<PageWindow> m_feedWindow;
    // The records of the display windows, by the handle their screen's slot holds: a slot names a
    // window exactly while its record is here.
    std::map<WindowHandle, std::unique_ptr<PageWindow>> m_displayWindows;
};

} // namespace quillorbit
