#include "ScriptShell.h"

#include "HtmlResource.h"
#include "ProductVersion.h"
#include "Text.h"

#include <utility>

namespace quillorbit {

ScriptShell::ScriptShell(Kit& kit, MonitorList monitors, ServiceHosts hosts)
    : m_kit(kit)
    , m_monitors(std::move(monitors))
    , m_hosts(std::move(hosts))
{
    fillScreenTable(m_screens, m_monitors);
}

ScriptShell::~ScriptShell()
{
    // The display windows' records are owned by their slots.
    for (auto& slot : m_screens.slots)
        delete std::exchange(slot.displayWindow, nullptr);
}

PageWindow& ScriptShell::loginControlWindow()
{
    if (!m_loginWindow)
        m_loginWindow = std::make_unique<PageWindow>(m_kit, kit::WindowKind::Login, kLoginWindowRect, kit::kLoginWindowHandle);
    return *m_loginWindow;
}

std::u16string ScriptShell::feedPageText() const
{
    HtmlResource resource;
    std::u16string page = resource.load(HtmlResourceId::FeedPage).value_or(u"");
    // The page's constants for the web host, the feed host and the feed port are filled in here. A host
    // goes in as a script string in which everything but the characters of a plain host name is escaped,
    // so that no host text can end the string or the script element.
    auto literal = [](const std::string& text) {
        std::u16string quoted = u"\"";
        for (char16_t c : utf8ToUtf16(text)) {
            bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                || c == u'.' || c == u'-' || c == u'_' || c == u':' || c == u'[' || c == u']';
            if (plain) {
                quoted += c;
                continue;
            }
            static constexpr char16_t hex[] = u"0123456789ABCDEF";
            quoted += u"\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                quoted += hex[(c >> shift) & 0xF];
        }
        return quoted + u"\"";
    };
    auto fill = [&page](std::u16string_view marker, std::u16string_view value) {
        if (auto at = page.find(marker); at != std::u16string::npos)
            page.replace(at, marker.size(), value);
    };
    auto [feedHost, feedPort] = m_hosts.feedHostAndPort();
    fill(u"WEB_HOST = \"\"", u"WEB_HOST = " + literal(m_hosts.web));
    fill(u"FEED_HOST = \"\"", u"FEED_HOST = " + literal(feedHost));
    fill(u"FEED_PORT = 80", u"FEED_PORT = " + utf8ToUtf16(std::to_string(feedPort)));
    return page;
}

PageWindow* ScriptShell::feedWindow()
{
    if (m_feedWindow)
        return m_feedWindow.get();
    m_feedWindow = std::make_unique<PageWindow>(m_kit, kit::WindowKind::Feed, ScreenRect { 0, 0, 1, 1 });
    // Its script object is bound when its first document is made; the page is loaded after.
    if (m_feedWindow->hasWindow())
        m_feedWindow->load(feedPageText());
    return m_feedWindow.get();
}

bool ScriptShell::destroyFeedWindow()
{
    if (!m_feedWindow)
        return false;
    m_feedWindow->close();
    m_feedWindow.reset();
    return true;
}

bool ScriptShell::openDisplayWindow(int32_t screen)
{
    feedWindow();
    ScreenTable* table = activeScreenTable(m_screens);
    if (!table || screen < 0 || screen >= kScreenSlotCount || !table->slots[screen].width)
        return false;
    ScreenSlot& slot = table->slots[screen];
    if (slot.displayWindow)
        return true;
    auto* window = new PageWindow(m_kit, kit::WindowKind::Display, m_monitors.screenRect(screen));
    if (!window->hasWindow()) {
        // The program is ending: it could not make the window.
        delete window;
        return false;
    }
    slot.displayWindow = window;
    m_kit.moveToScreen(window->handle(), screen);
    // Its display object is bound when its first document is made; the page is loaded after.
    window->load(utf8ToUtf16(displayPageUrl()));
    return true;
}

bool ScriptShell::closeDisplayWindow(int32_t screen)
{
    ScreenTable* table = activeScreenTable(m_screens);
    if (!table || screen < 0 || screen >= kScreenSlotCount || !table->slots[screen].width)
        return false;
    ScreenSlot& slot = table->slots[screen];
    if (!slot.displayWindow)
        return true;
    PageWindow* window = std::exchange(slot.displayWindow, nullptr);
    window->close();
    delete window;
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
    return url.substr(0, kPathLimit);
}

PageWindow* ScriptShell::windowForHandle(WindowHandle handle)
{
    if (!handle)
        return nullptr;
    if (handle == kit::kLoginWindowHandle)
        return &loginControlWindow();
    if (m_feedWindow && m_feedWindow->handle() == handle)
        return m_feedWindow.get();
    for (int i = 0; i < m_screens.usableSlots(); ++i) {
        if (PageWindow* window = m_screens.slots[i].displayWindow; window && window->handle() == handle)
            return window;
    }
    return nullptr;
}

void ScriptShell::releaseDestroyedWindow(WindowHandle handle)
{
    if (m_feedWindow && m_feedWindow->handle() == handle) {
        m_feedWindow.reset();
        return;
    }
    for (int i = 0; i < m_screens.usableSlots(); ++i) {
        auto& slot = m_screens.slots[i];
        if (slot.displayWindow && slot.displayWindow->handle() == handle) {
            delete std::exchange(slot.displayWindow, nullptr);
            return;
        }
    }
}

void ScriptShell::documentReady(WindowHandle handle, bool mainFrame)
{
    if (mainFrame) {
        if (PageWindow* window = windowForHandle(handle))
            window->markFirstPage();
        m_kit.showWindow(handle, true);
    }
    // Every ready frame runs jQuery again in the main frame, and on the display page the emoticons after it.
    HtmlResource resource;
    if (auto& jquery = resource.load(HtmlResourceId::JQuery))
        m_kit.runScript(handle, *jquery);
    resource.release();
    if (m_kit.title(handle) == kDisplayPageTitle) {
        if (auto& emoticons = resource.load(HtmlResourceId::EmoticonScript))
            m_kit.runScript(handle, *emoticons);
    }
}

} // namespace quillorbit
