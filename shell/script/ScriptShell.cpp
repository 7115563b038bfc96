#include "ScriptShell.h"

#include "HtmlResource.h"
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
        m_loginWindow = std::make_unique<PageWindow>(m_kit, kit::WindowKind::Login, ScreenRect { 0, 0, 402, 302 }, kit::kLoginWindowHandle);
    return *m_loginWindow;
}

std::u16string ScriptShell::feedPageText() const
{
    HtmlResource resource;
    return resource.load(HtmlResourceId::FeedPage).value_or(u"");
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
    if (mainFrame)
        m_kit.showWindow(handle, true);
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
