/*
 * Tests ScriptShell and PageWindow against FakeWebWindows by comparing the calls they record. The
 * feed window is created on first request and reused until it is destroyed, and its page carries
 * the service hosts as escaped attributes. Windows destroyed elsewhere are only forgotten.
 * documentReady shows main-frame windows and injects scripts chosen by the exact page title.
 */
#include "FakeWebWindows.h"
#include "ScriptShell.h"

#include <gtest/gtest.h>

using namespace quillorbit;
using Calls = std::vector<std::string>;

namespace {

MonitorList twoMonitors()
{
    return MonitorList(std::vector<MonitorGeometry> { { { 0, 0, 1280, 1024 }, false }, { { 1280, 0, 3200, 1080 }, true } });
}

TEST(ScriptShell, FeedWindowIsMadeOnceAndLoadedWithTheFeedPage)
{
    FakeWebWindows windows;
    ScriptShell shell(windows, twoMonitors(), {});
    PageWindow* feed = shell.feedWindow();
    ASSERT_TRUE(feed);
    // A second request answers the same window and records no second create.
    EXPECT_EQ(shell.feedWindow(), feed);
    EXPECT_EQ(windows.calls, (Calls { "create feed 0,0,1,1 -> 2", "html 2 <!DOCTYPE html>" }));

    EXPECT_TRUE(shell.destroyFeedWindow());
    // Destroying a second time answers false, and only one destroy is recorded.
    EXPECT_FALSE(shell.destroyFeedWindow());
    EXPECT_EQ(windows.calls.back(), "destroy 2");

    // The next request makes and loads a new one.
    EXPECT_EQ(shell.feedWindow()->handle(), 3u);
}

TEST(ScriptShell, FeedPageHasTheServicesHostsFilledIn)
{
    FakeWebWindows windows;
    struct {
        ServiceHosts hosts;
        const char* root;
    } cases[] = {
        { { "web.example:8080", "feed.example:18081", "static" }, R"(<html data-web-host="web.example:8080" data-feed-host="feed.example" data-feed-port="18081">)" },
        { { "w", "[::1]", "s" }, R"(<html data-web-host="w" data-feed-host="[::1]" data-feed-port="80">)" },
        { { "a\"</script>", "f", "s" }, R"(<html data-web-host="a&quot;&lt;/script&gt;" data-feed-host="f" data-feed-port="80">)" },
    };
    // A ":port" suffix on the feed host splits into host and port, with port 80 when there is
    // none. "[::1]" stays whole despite its colons, and the web host keeps its port. Quotes and
    // angle brackets come out as HTML entities.
    for (auto& test : cases) {
        ScriptShell shell(windows, twoMonitors(), test.hosts);
        std::string page = utf16ToUtf8(shell.feedPageText());
        EXPECT_NE(page.find(test.root), std::string::npos) << test.root;
        EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    }
}

TEST(ScriptShell, ReleasesWindowsDestroyedElsewhere)
{
    FakeWebWindows windows;
    ScriptShell shell(windows, twoMonitors(), {});
    WindowHandle feed = shell.feedWindow()->handle();
    ASSERT_TRUE(shell.openDisplayWindow(1));
    WindowHandle display = shell.screens().slots[1].displayWindow;
    ASSERT_EQ(shell.displayWindow(1), shell.windowForHandle(display));
    ASSERT_TRUE(shell.displayWindow(1));

    // The release clears the screen slot and the handle lookup, while the feed window stays known
    // to the shell.
    shell.releaseDestroyedWindow(display);
    EXPECT_EQ(shell.screens().slots[1].displayWindow, 0u);
    EXPECT_EQ(shell.displayWindow(1), nullptr);
    EXPECT_EQ(shell.windowForHandle(display), nullptr);
    EXPECT_EQ(shell.existingFeedWindow()->handle(), feed);

    shell.releaseDestroyedWindow(feed);
    EXPECT_EQ(shell.existingFeedWindow(), nullptr);
    // Once the feed window is released, destroyFeedWindow has nothing left to destroy.
    EXPECT_FALSE(shell.destroyFeedWindow());
    // The release itself never destroys: the windows are already gone.
    for (auto& call : windows.calls)
        EXPECT_EQ(call.rfind("destroy", 0), std::string::npos) << call;

    // The login window is never released.
    shell.releaseDestroyedWindow(protocol::kLoginWindowHandle);
    EXPECT_EQ(shell.windowForHandle(protocol::kLoginWindowHandle), &shell.loginControlWindow());
}

TEST(ScriptShell, DocumentReadyShowsOnTheMainFrameAndRunsJQueryEachTime)
{
    struct {
        const char* label;
        std::u16string title;
        bool mainFrame;
        Calls expected;
    } cases[] = {
        { "login page, main frame", u"Quillorbit-登录", true, { "show 1", "run 1 jquery" } },
        { "a sub-frame does not show", u"Quillorbit-登录", false, { "run 1 jquery" } },
        { "display page gets the emoticons after jQuery", u"Quillorbit-大屏幕", true, { "show 1", "run 1 jquery", "run 1 emoticons" } },
        { "display page's sub-frame", u"Quillorbit-大屏幕", false, { "run 1 jquery", "run 1 emoticons" } },
        { "a blank more", u"Quillorbit-大屏幕 ", true, { "show 1", "run 1 jquery" } },
        { "another letter case", u"quillorbit-大屏幕", true, { "show 1", "run 1 jquery" } },
        { "no document", u"notitle", true, { "show 1", "run 1 jquery" } },
    };
    // Only a main frame is shown, and jQuery runs every time. The emoticons follow only when the
    // title matches exactly, so a trailing space or a lower-case first letter gets jQuery alone.
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeWebWindows windows;
        // Handle 1 is the window that documentReady is given below.
        windows.titles[1] = c.title;
        ScriptShell shell(windows, twoMonitors(), {});
        shell.documentReady(1, c.mainFrame);
        EXPECT_EQ(windows.calls, c.expected);
    }
}

TEST(PageWindow, LoadsAddressesAndDocuments)
{
    struct {
        std::u16string text;
        bool address;
    } cases[] = {
        { u"http://127.0.0.1/clients/3.0.0.0/monitor.html", true },
        { u"HTTPS://x", true },
        { u"File:///tmp/a.html", true },
        { u"<html></html>", false },
        { u"ftp://x", false },
    };
    // http, https and file addresses load as addresses whatever their letter case; HTML text and
    // other schemes such as ftp load as a document.
    for (auto& c : cases)
        EXPECT_EQ(isLoadedAsAddress(c.text), c.address);

    FakeWebWindows windows;
    windows.refuseWindows = true;
    // With creation refused, the window holds no native window, and load and close then record
    // nothing.
    PageWindow window(windows, protocol::WindowKind::Feed, { 0, 0, 1, 1 });
    EXPECT_FALSE(window.hasWindow());
    window.load(u"<html></html>");
    window.close();
    EXPECT_TRUE(windows.calls.empty());
}

} // namespace
