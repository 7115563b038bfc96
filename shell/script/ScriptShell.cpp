/*
 * Keeps the shell's windows in the web process: a login window made on first request, at most one
 * feed window, and one display window per screen slot, whose record is owned by a map keyed by the
 * handle its slot holds. Display windows open only on slots of the active screen table that have a
 * nonzero width. Opening one always makes the feed window first, and closing the last one destroys
 * the feed window too. Handle lookups try the login handle, then the feed window, then the display
 * map. When a main-frame document is ready, its window is marked and shown, and bundled scripts
 * are run in it.
 */
#include "ScriptShell.h"

#include "BundledScript.h"
#include "HtmlResource.h"
#include "PageAttributes.h"
#include "ProductVersion.h"
#include "ScriptValue.h"
#include "Text.h"

#include <utility>

namespace quillorbit {

// Monitors and hosts are moved in, but the windows object is only referenced, so it must outlive
// the shell.
ScriptShell::ScriptShell(WebWindows& windows, MonitorList monitors, ServiceHosts hosts)
    : m_windows(windows)
    , m_monitors(std::move(monitors))
    , m_hosts(std::move(hosts))
{
    // The screen table is filled from the monitors up front, because openDisplayWindow and
    // closeDisplayWindow judge a slot by the width stored here.
    fillScreenTable(m_screens, m_monitors);
}

ScriptShell::~ScriptShell() = default;

PageWindow& ScriptShell::loginControlWindow()
{
    assertMainThread(m_mainThread);
    // Made with the fixed login handle, so windowForHandle can answer that handle without a
    // search, creating the window if it is asked first.
    if (!m_loginWindow)
        m_loginWindow = std::make_unique<PageWindow>(m_windows, protocol::WindowKind::Login, kLoginWindowRect, protocol::kLoginWindowHandle);
    return *m_loginWindow;
}

std::u16string ScriptShell::feedPageText() const
{
    auto [feedHost, feedPort] = m_hosts.feedHostAndPort();
    // A missing resource gives an empty template, and the attributes are still filled in; the port
    // is written as decimal text, so 8080 becomes "8080".
    std::string page = fillPageAttributes(HtmlResource::bytes(HtmlResourceId::FeedPage).value_or(""),
        { { "data-web-host", m_hosts.web }, { "data-feed-host", feedHost }, { "data-feed-port", std::to_string(feedPort) } });
    return utf8ToUtf16(page);
}

PageWindow* ScriptShell::feedWindow()
{
    assertMainThread(m_mainThread);
    if (m_feedWindow)
        return m_feedWindow.get();
    // Placed at the origin with a 1×1 rectangle; the record is kept and returned even when no
    // window could be made, so a later call returns it without trying to load.
    m_feedWindow = std::make_unique<PageWindow>(m_windows, protocol::WindowKind::Feed, ScreenRect { 0, 0, 1, 1 });
    // Its script object is bound when its first document is made; the page is loaded after.
    if (m_feedWindow->hasWindow())
        m_feedWindow->load(feedPageText());
    return m_feedWindow.get();
}

bool ScriptShell::destroyFeedWindow()
{
    assertMainThread(m_mainThread);
    if (!m_feedWindow)
        return false;
    // The window is closed while its record still exists, and only then is the record freed.
    m_feedWindow->close();
    m_feedWindow.reset();
    return true;
}

bool ScriptShell::openDisplayWindow(int32_t screen)
{
    assertMainThread(m_mainThread);
    // Runs before any check, so even a false answer leaves a feed window behind.
    feedWindow();
    ScreenTable* table = activeScreenTable(m_screens);
    // A screen of -1 or of kScreenSlotCount fails the range check, and a slot of zero width counts
    // as no screen.
    if (!table || screen < 0 || screen >= kScreenSlotCount || !table->slots[screen].width)
        return false;
    ScreenSlot& slot = table->slots[screen];
    // An already open display window answers true without making a second one.
    if (slot.displayWindow)
        return true;
    auto window = std::make_unique<PageWindow>(m_windows, protocol::WindowKind::Display, m_monitors.screenRect(screen));
    // The program is ending when it could not make the window.
    if (!window->hasWindow())
        return false;
    WindowHandle handle = window->handle();
    // The slot and the map are set together, keeping the rule that a slot names a window exactly
    // while its record is in m_displayWindows.
    slot.displayWindow = handle;
    m_displayWindows[handle] = std::move(window);
    m_windows.moveToScreen(handle, screen);
    // Its display object is bound when its first document is made; the page is loaded after.
    m_displayWindows[handle]->load(utf8ToUtf16(displayPageUrl()));
    return true;
}

bool ScriptShell::closeDisplayWindow(int32_t screen)
{
    assertMainThread(m_mainThread);
    ScreenTable* table = activeScreenTable(m_screens);
    if (!table || screen < 0 || screen >= kScreenSlotCount || !table->slots[screen].width)
        return false;
    ScreenSlot& slot = table->slots[screen];
    if (!slot.displayWindow)
        return true;
    // The exchange empties the slot first, and extract detaches the record, so its window is
    // closed here and freed when the function returns.
    auto record = m_displayWindows.extract(std::exchange(slot.displayWindow, 0));
    if (record)
        record.mapped()->close();
    // Every slot of the active table is scanned: closing screen 1 while screen 0 is still open
    // keeps the feed window.
    bool anyOpen = false;
    for (auto& other : table->slots)
        anyOpen = anyOpen || other.displayWindow;
    if (!anyOpen)
        destroyFeedWindow();
    return true;
}

std::string ScriptShell::displayPageUrl() const
{
    std::string url = m_hosts.displayPageUrl(productVersionUtf8());
    // Cut to at most kPathLimit characters; a shorter address is returned unchanged.
    return url.substr(0, kPathLimit);
}

PageWindow* ScriptShell::windowForHandle(WindowHandle handle)
{
    assertMainThread(m_mainThread);
    // Handle 0 stands for no window.
    if (!handle)
        return nullptr;
    if (handle == protocol::kLoginWindowHandle)
        return &loginControlWindow();
    if (m_feedWindow && m_feedWindow->handle() == handle)
        return m_feedWindow.get();
    auto display = m_displayWindows.find(handle);
    return display == m_displayWindows.end() ? nullptr : display->second.get();
}

PageWindow* ScriptShell::displayWindow(int32_t screen)
{
    // The bounds come from m_screens.usableSlots(), and the answer goes through windowForHandle,
    // so it is the record held in the display map.
    if (screen < 0 || screen >= m_screens.usableSlots() || !m_screens.slots[screen].displayWindow)
        return nullptr;
    return windowForHandle(m_screens.slots[screen].displayWindow);
}

void ScriptShell::releaseDestroyedWindow(WindowHandle handle)
{
    assertMainThread(m_mainThread);
    // The feed window is already gone, so its record is freed without calling close.
    if (m_feedWindow && m_feedWindow->handle() == handle) {
        m_feedWindow.reset();
        return;
    }
    for (int i = 0; i < m_screens.usableSlots(); ++i) {
        auto& slot = m_screens.slots[i];
        // The zero-handle check keeps a zero handle from matching empty slots.
        if (handle && slot.displayWindow == handle) {
            slot.displayWindow = 0;
            // The slot and the map entry are cleared together, as the slot rule requires.
            m_displayWindows.erase(handle);
            return;
        }
    }
}

void ScriptShell::documentReady(WindowHandle handle, bool mainFrame)
{
    assertMainThread(m_mainThread);
    // Only a main-frame document marks the first page and shows the window; subframes skip this.
    if (mainFrame) {
        if (PageWindow* window = windowForHandle(handle))
            window->markFirstPage();
        m_windows.showWindow(handle, true);
    }
    // Every ready frame runs jQuery again in the main frame, and on the display page the emoticons after it.
    HtmlResource resource;
    // jQuery is run in the window's main frame for every ready frame, main or sub.
    if (auto& jquery = resource.load(HtmlResourceId::JQuery))
        m_windows.runScript(handle, *jquery, HtmlResource::path(HtmlResourceId::JQuery));
    resource.release();
    // The title is the main frame's document title, or "notitle"; only a window whose title equals
    // kDisplayPageTitle also gets the emoticon script.
    if (m_windows.title(handle) == kDisplayPageTitle) {
        if (auto& emoticons = resource.load(HtmlResourceId::EmoticonScript))
            m_windows.runScript(handle, *emoticons, HtmlResource::path(HtmlResourceId::EmoticonScript));
    }
}

} // namespace quillorbit
