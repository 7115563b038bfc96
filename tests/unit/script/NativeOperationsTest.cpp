/*
 * Exercises the quillorbit object that bindIntoFirstPage puts into pages. It uses a real
 * ScriptShell over FakeWebWindows and one JavaScriptCore context per window handle, all on a
 * single virtual machine so that values can pass between pages. The fixture creates a page's
 * context only when a test first asks for its handle, and NativeOperations finds pages through
 * that same map. A window whose page no test has asked for yet therefore has no page as far as the
 * operations can see. Tests drive pages through run, then check the JSON answers and the window
 * calls the fake recorded.
 */
#include "FakeWebWindows.h"
#include "NativeOperations.h"
#include "ScriptObjects.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using namespace quillorbit;
using Calls = std::vector<std::string>;

namespace {

// The second monitor is the one flagged true. The tests below find it as screen 0 (3200 - 1280 =
// 1920 by 1080) and the left monitor as screen 1. Display windows are placed relative to the
// flagged monitor's top-left corner.
MonitorList twoMonitors()
{
    return MonitorList(std::vector<MonitorGeometry> { { { 0, 0, 1280, 1024 }, false }, { { 1280, 0, 3200, 1080 }, true } });
}

// Pages as the web process has them: one script context per window, all on one virtual machine.
class PageWorld : public testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/quillorbit-operations-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        m_folder = folder;
        // Pointing the user configuration folder at a fresh temporary folder keeps what config.set
        // writes inside this test, and lets TearDown delete it.
        g_setenv("XDG_CONFIG_HOME", folder, true);
        m_vm = jsc_virtual_machine_new();
        makeShell(twoMonitors());
    }

    void TearDown() override
    {
        // Releases run in order of dependence: the operations before the shell they were built
        // over, then every page context, then the virtual machine those contexts were made on.
        m_operations.reset();
        m_shell.reset();
        for (auto& [handle, context] : m_pages)
            g_object_unref(context);
        g_object_unref(m_vm);
        std::filesystem::remove_all(m_folder);
    }

    void makeShell(MonitorList monitors)
    {
        // The old operations object goes before the shell is replaced, so none built over the old
        // shell is still alive once that shell is destroyed. Tests call this again to rebuild with
        // other monitors.
        m_operations.reset();
        m_shell = std::make_unique<ScriptShell>(windows, std::move(monitors), ServiceHosts { "web", "feed", "static" });
        m_operations = std::make_unique<NativeOperations>(*m_shell, [this](WindowHandle handle) -> JSCContext* {
            auto it = m_pages.find(handle);
            // Answers a new reference from g_object_ref and leaves the map's own reference for
            // TearDown to drop; a handle with no page yet answers nullptr.
            return it == m_pages.end() ? nullptr : JSC_CONTEXT(g_object_ref(it->second));
        });
    }

    // The page of a window arrives: its context gets the object the window's kind gets.
    JSCContext* page(WindowHandle handle)
    {
        // A handle already asked for answers the same context, so each window is bound at most
        // once per test.
        if (auto it = m_pages.find(handle); it != m_pages.end())
            return it->second;
        JSCContext* context = jsc_context_new_with_virtual_machine(m_vm);
        m_pages[handle] = context;
        // The handle must name a window the shell knows. The kind of that window decides what
        // bindIntoFirstPage installs, as the display pages below show with a websocket member
        // only.
        PageWindow* window = m_shell->windowForHandle(handle);
        EXPECT_TRUE(window) << handle;
        if (window)
            bindIntoFirstPage(*window, context, *m_operations);
        return context;
    }

    JSCContext* loginPage() { return page(protocol::kLoginWindowHandle); }
    WindowHandle feedHandle() { return m_shell->existingFeedWindow() ? m_shell->existingFeedWindow()->handle() : 0; }
    WindowHandle displayHandle(int screen) { return m_shell->screens().slots[screen].displayWindow; }

    // Runs a script in a page and answers its result as JSON (or "undefined").
    std::string run(JSCContext* context, const std::string& script)
    {
        // Wrapping lets a script use return. The outer function turns the result into JSON text,
        // so strings come back quoted and undefined comes back as the bare word undefined.
        std::string wrapped = "(function(){ var r = (function(){ " + script + " })(); return r === undefined ? 'undefined' : JSON.stringify(r); })()";
        JSCValue* result = jsc_context_evaluate(context, wrapped.c_str(), -1);
        // A thrown exception is cleared here and answered as "threw: " plus its message, so a
        // failing case leaves the context clean for the next one.
        if (JSCException* exception = jsc_context_get_exception(context)) {
            std::string message = std::string("threw: ") + jsc_exception_get_message(exception);
            jsc_context_clear_exception(context);
            g_clear_object(&result);
            return message;
        }
        char* text = jsc_value_to_string(result);
        std::string answer = text;
        g_free(text);
        g_object_unref(result);
        return answer;
    }

    FakeWebWindows windows;
    std::unique_ptr<ScriptShell> m_shell;
    std::unique_ptr<NativeOperations> m_operations;
    std::map<WindowHandle, JSCContext*> m_pages;
    JSCVirtualMachine* m_vm { nullptr };
    std::string m_folder;
};

TEST_F(PageWorld, FullObjectMembersInOrderAndBoundOnce)
{
    JSCContext* login = loginPage();
    // The order of the keys is checked as well as their names.
    EXPECT_EQ(run(login, "return Object.keys(quillorbit)"), R"(["version","browser","window","config","monitor","screens","websocket"])");
    EXPECT_EQ(run(login, "return [Object.keys(quillorbit.window), Object.keys(quillorbit.config), Object.keys(quillorbit.monitor), Object.keys(quillorbit.websocket)]"),
        R"([["hide","move","close"],["get","set"],["open","close"],["start","stop","forward","ack"]])");
    // screens lists the flagged monitor first and the left one second; ack starts as null until a
    // feed page sets it.
    EXPECT_EQ(run(login, "return [quillorbit.version, quillorbit.screens, quillorbit.websocket.ack]"),
        R"(["3.0.0.0",[{"width":1920,"height":1080},{"width":1280,"height":1024}],null])");
    // for-in over screens yields only the two indices, so the array carries no other enumerable
    // members.
    EXPECT_EQ(run(login, "var k = []; for (var i in quillorbit.screens) k.push(i); return k"), R"(["0","1"])");
    // Two native functions never share one object.
    EXPECT_EQ(run(login, "return quillorbit.window.hide === quillorbit.window.move"), "false");

    // The marker set here shows afterwards whether a later bind replaced the object.
    EXPECT_EQ(run(login, "quillorbit.marker = 1; return 0"), "0");
    // Once the first page has been parsed, no later document gets the object again.
    m_shell->documentReady(protocol::kLoginWindowHandle, true);
    // After documentReady on the login window's main frame, binding the same page again answers
    // false and leaves the marker in place.
    EXPECT_FALSE(bindIntoFirstPage(m_shell->loginControlWindow(), login, *m_operations));
    EXPECT_EQ(run(login, "return quillorbit.marker"), "1");
}

TEST_F(PageWorld, ScreensFollowTheTable)
{
    // With no monitors, screens is null rather than an empty array.
    makeShell(MonitorList {});
    EXPECT_EQ(run(loginPage(), "return quillorbit.screens"), "null");

    std::vector<MonitorGeometry> twelve { { { 0, 0, 800, 600 }, true } };
    for (int i = 1; i < 12; ++i)
        twelve.push_back({ { i * 800, 0, i * 800 + 800, 600 }, false });
    // Twelve monitors give only ten screens.
    makeShell(MonitorList(twelve));
    // The cached login page was bound from the previous shell, so the map is emptied to make page
    // bind a fresh context from the new one.
    m_pages.clear();
    EXPECT_EQ(run(page(protocol::kLoginWindowHandle), "return quillorbit.screens.length"), "10");
}

TEST_F(PageWorld, SettingsOperations)
{
    JSCContext* login = loginPage();
    struct {
        const char* script;
        const char* answer;
    } cases[] = {
        { "return quillorbit.config.get('never')", R"("")" },
        { "return quillorbit.config.set('username', '张三')", "true" },
        { "return quillorbit.config.get('username')", R"("张三")" },
        { "return quillorbit.config.set('auto', 'on', 'ignored', 4)", "true" },
        { "return quillorbit.config.get('auto')", R"("on")" },
        // A missing argument reads as "undefined", null as "null".
        { "quillorbit.config.set(undefined, 'u'); return quillorbit.config.get()", R"("u")" },
        { "quillorbit.config.set(null, 7); return quillorbit.config.get('null')", R"("7")" },
        // 254 characters reach the store; the rest is cut.
        { "quillorbit.config.set('long', new Array(301).join('x')); return quillorbit.config.get('long').length", "254" },
        { "quillorbit.config.set('zero', 'ab\\u0000cd'); return quillorbit.config.get('zero')", R"("ab")" },
    };
    // new Array(301).join('x') is 300 characters, so reading back 254 shows the cut. A NUL inside
    // a value ends it, leaving "ab". Extra arguments to set are ignored, and a number value reads
    // back as text.
    for (auto& c : cases)
        EXPECT_EQ(run(login, c.script), c.answer) << c.script;
}

TEST_F(PageWorld, DisplayWindowRules)
{
    JSCContext* login = loginPage();
    struct {
        const char* script;
        const char* answer;
    } cases[] = {
        { "return quillorbit.monitor.open(2)", "false" },
        { "return quillorbit.monitor.open(-1)", "false" },
        { "return quillorbit.monitor.open(10)", "false" },
        { "return quillorbit.monitor.close(1)", "true" },
        { "return quillorbit.monitor.open('1')", "true" },
        { "return quillorbit.monitor.open()", "true" },
        { "return quillorbit.monitor.open(0)", "true" },
    };
    // With two screens, the values 2, -1 and 10 are refused, and closing a screen with no window
    // answers true. '1' is taken as screen 1, and a missing argument opens screen 0. The final
    // open(0) therefore finds screen 0 open and answers true without creating a window.
    for (auto& c : cases)
        EXPECT_EQ(run(login, c.script), c.answer) << c.script;
    // The feed window was made by the first open, refused as it was, and only once.
    EXPECT_EQ(windows.calls[0], "create feed 0,0,1,1 -> 2");
    // Screen 1 spans x 0 to 1280 and the flagged monitor starts at 1280, so relative to it the
    // window runs from -1280 to 0. The window is then moved to screen 1 and given the monitor page
    // from the static host, with the version in its path.
    EXPECT_EQ(windows.calls[2], "create display -1280,0,0,1024 -> 3");
    EXPECT_EQ(windows.calls[3], "move 3 to 1");
    EXPECT_EQ(windows.calls[4], "uri 3 http://static/clients/3.0.0.0/monitor.html");
    EXPECT_EQ(windows.calls[5], "create display 0,0,1920,1080 -> 4");
    // There are eight calls: create and html for the feed, then create, move and uri for each of
    // the two displays. The repeated open(0) adds none.
    EXPECT_EQ(windows.calls.size(), 8u);

    // Closing screen 0 destroys its window 4 and keeps the feed window, while screen 1 is still
    // open.
    EXPECT_EQ(run(login, "return quillorbit.monitor.close(0)"), "true");
    EXPECT_EQ(windows.calls.back(), "destroy 4");
    EXPECT_TRUE(feedHandle());
    // Closing the last open display also destroys the feed window, after the display, which is why
    // the final call names handle 2.
    EXPECT_EQ(run(login, "return quillorbit.monitor.close(1)"), "true");
    EXPECT_EQ(windows.calls.back(), "destroy 2");
    EXPECT_FALSE(feedHandle());
}

TEST_F(PageWorld, FeedWindowStartAndStop)
{
    JSCContext* login = loginPage();
    // stop answers true with no feed window. The second start finds the window made by the first,
    // so exactly one feed window is created.
    EXPECT_EQ(run(login, "return [quillorbit.websocket.stop(), quillorbit.websocket.start(), quillorbit.websocket.start()]"), "[true,true,true]");
    EXPECT_EQ(std::count_if(windows.calls.begin(), windows.calls.end(), [](auto& c) { return c.starts_with("create feed"); }), 1);
    EXPECT_EQ(run(login, "return quillorbit.websocket.stop()"), "true");
    EXPECT_FALSE(feedHandle());
}

TEST_F(PageWorld, ForwardCallsDisplayPagesInScreenOrder)
{
    JSCContext* login = loginPage();
    // forward needs two arguments: one argument answers false, while two answer true even with no
    // display page to call.
    EXPECT_EQ(run(login, "return quillorbit.websocket.forward(1)"), "false");
    EXPECT_EQ(run(login, "return quillorbit.websocket.forward(1, 2)"), "true");

    // Opened as 1 then 0: screen 0 is still called first.
    run(login, "quillorbit.monitor.open(1); quillorbit.monitor.open(0); return 0");
    // The fixture makes these contexts only now, after the windows exist, so the operations can
    // reach these pages only from this point on.
    JSCContext* feed = page(feedHandle());
    JSCContext* screen1 = page(displayHandle(1));
    JSCContext* screen0 = page(displayHandle(0));
    // A display page gets only websocket, holding onmessage and ack; onmessage stays null until
    // the page sets it.
    EXPECT_EQ(run(screen0, "return [Object.keys(quillorbit), Object.keys(quillorbit.websocket), quillorbit.websocket.onmessage]"),
        R"([["websocket"],["onmessage","ack"],null])");

    // The feed page's ack records, in order, each uuid it receives.
    run(feed, "window = this; window.order = []; quillorbit.websocket.ack = function (uuid) { order.push('ack ' + uuid); }; return 0");
    // Every page records into the feed page's list; screen 1's page acknowledges inside its call.
    jsc_context_set_value(screen0, "feedPage", jsc_context_get_global_object(feed));
    jsc_context_set_value(screen1, "feedPage", jsc_context_get_global_object(feed));
    // Screen 0's handler throws after recording. The expected order shows that screen 1 is still
    // called and that forward still answers true.
    run(screen0, "quillorbit.websocket.onmessage = function (data, uuid) { feedPage.order.push('screen0 ' + data.text + ' ' + uuid); throw new Error('page fault'); }; return 0");
    run(screen1, "quillorbit.websocket.onmessage = function (data, uuid) { feedPage.order.push('screen1 ' + data.text + ' ' + uuid); quillorbit.websocket.ack(uuid); }; return 0");

    EXPECT_EQ(run(feed, "return quillorbit.websocket.forward({ text: 'hi' }, 'u1')"), "true");
    // Screen 0 comes first although it was opened second. "ack u1" lands before forward returns
    // because screen 1 calls ack during its own handler.
    EXPECT_EQ(run(feed, "return order"), R"(["screen0 hi u1","screen1 hi u1","ack u1"])");

    // The start notice's null uuid passes as it is (and its ack of null reaches nobody); a page without
    // quillorbit is passed over.
    run(screen0, "quillorbit = null; return 0");
    // Screen 0's page now has quillorbit set to null, so only screen 1 records, and its ack(null)
    // adds nothing to order.
    EXPECT_EQ(run(feed, "order = []; return quillorbit.websocket.forward({ text: 'start' }, null)"), "true");
    EXPECT_EQ(run(feed, "return order"), R"(["screen1 start null"])");
}

TEST_F(PageWorld, AckRules)
{
    JSCContext* login = loginPage();
    run(login, "quillorbit.monitor.open(0); return 0");
    // Stopping the feed window leaves screen 0's display open, so the acks below start with no
    // feed window.
    run(login, "quillorbit.websocket.stop(); return 0");
    ASSERT_FALSE(feedHandle());
    JSCContext* display = page(displayHandle(0));
    // A uuid that is not a string answers null and creates no feed window.
    for (const char* call : { "quillorbit.websocket.ack(5)", "quillorbit.websocket.ack(null)", "quillorbit.websocket.ack()" })
        EXPECT_EQ(run(display, std::string("return ") + call), "null") << call;
    EXPECT_FALSE(feedHandle());

    // A string makes the feed window, whose page has no ack yet.
    EXPECT_EQ(run(display, "return quillorbit.websocket.ack('u7')"), "false");
    ASSERT_TRUE(feedHandle());
    JSCContext* feed = page(feedHandle());
    run(feed, "window = this; quillorbit.websocket.ack = function (uuid) { window.got = uuid; }; return 0");
    EXPECT_EQ(run(display, "return quillorbit.websocket.ack('u8')"), "true");
    EXPECT_EQ(run(feed, "return got"), R"("u8")");
}

TEST_F(PageWorld, WindowOperations)
{
    JSCContext* login = loginPage();
    EXPECT_EQ(run(login, "return [quillorbit.window.hide(), quillorbit.window.move()]"), "[true,true]");
    // move starts a drag of the window rather than placing it anywhere.
    EXPECT_EQ(windows.calls, (Calls { "hide 1", "drag 1" }));

    windows.calls.clear();
    std::string longUrl = "http://example.test/" + std::string(5000, 'a');
    EXPECT_EQ(run(login, "return quillorbit.browser('" + longUrl + "')"), "true");
    ASSERT_EQ(windows.calls.size(), 1u);
    // Of the 5020-character address, only the first 4095 characters reach openBrowser.
    EXPECT_EQ(windows.calls[0], "browser " + longUrl.substr(0, 4095));

    // close answers at once; the window goes when control is back in the main loop.
    windows.calls.clear();
    // start makes the feed window, so that close can be called from the feed page itself.
    run(login, "quillorbit.websocket.start(); return 0");
    JSCContext* feed = page(feedHandle());
    WindowHandle feedWindow = feedHandle();
    windows.calls.clear();
    // close answers true before any call is recorded.
    EXPECT_EQ(run(feed, "return quillorbit.window.close()"), "true");
    EXPECT_TRUE(windows.calls.empty());
    // Draining the default main context runs the deferred destroy, after which the shell no longer
    // holds a feed window.
    while (g_main_context_iteration(nullptr, FALSE)) { }
    EXPECT_EQ(windows.calls, (Calls { "destroy " + std::to_string(feedWindow) }));
    EXPECT_FALSE(feedHandle());
}

TEST_F(PageWorld, MessageBoxesConvertAndCutTheirText)
{
    // This context belongs to no window the shell knows; putting it in m_pages only lets TearDown
    // release it.
    JSCContext* frame = jsc_context_new_with_virtual_machine(m_vm);
    m_pages[99] = frame;
    // The program's box: what it was asked to show, and what the user picked.
    std::vector<std::pair<protocol::MessageBoxKind, std::string>> shown;
    bool picked = false;
    // The callback records each box requested and answers the picked value that each case sets
    // before it runs.
    installMessageBoxes(frame, [&](protocol::MessageBoxKind kind, const std::string& text) {
        shown.emplace_back(kind, text);
        return picked;
    });
    struct {
        const char* script;
        bool picked;
        const char* answer;
    } cases[] = {
        { "return [alert.length, confirm.length]", false, "[1,1]" },
        // alert answers true whatever the box says.
        { "return alert()", false, "true" },
        { "return alert(null, 'more')", false, "true" },
        { "return alert(12.5)", false, "true" },
        { "return alert(new Array(301).join('x'))", false, "true" },
        { "return confirm('继续?')", true, "true" },
        { "return confirm('继续?')", false, "false" },
    };
    for (auto& c : cases) {
        picked = c.picked;
        EXPECT_EQ(run(frame, c.script), c.answer) << c.script;
    }
    using Kind = protocol::MessageBoxKind;
    // Each box gets only its first argument as text: undefined, null and 12.5 as written, and the
    // 300-character string cut to 254. alert answers true even when the box answers false, while
    // confirm answers what the box answers.
    std::vector<std::pair<protocol::MessageBoxKind, std::string>> expected { { Kind::Alert, "undefined" }, { Kind::Alert, "null" },
        { Kind::Alert, "12.5" }, { Kind::Alert, std::string(254, 'x') }, { Kind::Confirm, "继续?" }, { Kind::Confirm, "继续?" } };
    EXPECT_EQ(shown, expected);
}

TEST_F(PageWorld, MessageBoxesHoldNothingOfTheirContext)
{
    // A function that held a value of its own context would keep that context alive for good.
    JSCContext* frame = jsc_context_new_with_virtual_machine(m_vm);
    // This context is not put in m_pages, so the unref below drops the only reference the test
    // holds.
    installMessageBoxes(frame, [](protocol::MessageBoxKind, const std::string&) { return true; });
    EXPECT_EQ(run(frame, "return confirm('x')"), "true");
    // The weak pointer is cleared when the context is finalized, so a null frame after the unref
    // shows that installMessageBoxes kept no reference to the context.
    g_object_add_weak_pointer(G_OBJECT(frame), reinterpret_cast<gpointer*>(&frame));
    g_object_unref(frame);
    EXPECT_EQ(frame, nullptr);
}

TEST_F(PageWorld, ForwardGivesEachDisplayPageACopyMadeInItsOwnRealm)
{
    JSCContext* login = loginPage();
    // Opening both screens also makes the feed window, whose page forwards below.
    run(login, "quillorbit.monitor.open(0); quillorbit.monitor.open(1); return 0");
    JSCContext* feed = page(feedHandle());
    // What a hostile display page tries with what it is given; both pages look.
    const char* probe = R"(var self = this; quillorbit.websocket.onmessage = function (data, uuid) {
        var reached = [];
        function tryReach(name, get) { try { var found = get(); if (found !== undefined) reached.push(name + ':' + typeof found); } catch (e) {} }
        tryReach('constructor', function () { return data.constructor.constructor('return this.quillorbit.config')(); });
        tryReach('__proto__', function () { return data.__proto__.constructor.constructor('return this.quillorbit.config')(); });
        tryReach('getPrototypeOf', function () { return Object.getPrototypeOf(data.nested.list).constructor.constructor('return this.quillorbit.config')(); });
        tryReach('function', function () { return data.fn && data.fn(); });
        self.seen = { reached: reached, own: Object.getPrototypeOf(data) === Object.prototype && data.nested.list instanceof Array,
            data: JSON.stringify(data), uuid: uuid, uuidType: typeof uuid };
    }; return 0)";
    // Both display pages run the same probe, which stores in seen what it could reach from the
    // forwarded data and how that data looks.
    JSCContext* screens[] = { page(displayHandle(0)), page(displayHandle(1)) };
    for (JSCContext* screen : screens)
        run(screen, probe);
    // fn is a feed-page function that would return the feed page's config object, and 1e21 checks
    // how numbers are written in the copy.
    EXPECT_EQ(run(feed, "return quillorbit.websocket.forward({ text: '中文 😀 \"q\"', nested: { list: [1, -2.5, { deep: true }], none: null }, n: 1e21,"
                        " fn: function () { return quillorbit.config; } }, 'u1')"), "true");
    for (JSCContext* screen : screens) {
        // The probe reached nothing and the prototypes belong to the display page. fn is gone
        // because JSON drops functions, 1e21 arrives written as 1e+21, and the uuid is the string
        // "u1".
        EXPECT_EQ(run(screen, "return seen"), R"({"reached":[],"own":true,)"
                                              R"("data":"{\"text\":\"中文 😀 \\\"q\\\"\",\"nested\":{\"list\":[1,-2.5,{\"deep\":true}],\"none\":null},\"n\":1e+21}",)"
                                              R"("uuid":"u1","uuidType":"string"})");
    }
    // The feed page's prototypes stay its own: a display page's pollution of its copy reaches nothing.
    run(screens[0], "quillorbit.websocket.onmessage = function (data) { data.__proto__.polluted = 1; Object.getPrototypeOf(data).polluted = 1; }; return 0");
    run(feed, "quillorbit.websocket.forward({}, null); return 0");
    EXPECT_EQ(run(feed, "return typeof ({}).polluted"), R"("undefined")");
    // What JSON cannot carry arrives as undefined; a start notice's null uuid as null.
    run(screens[1], "var self = this; quillorbit.websocket.onmessage = function (data, uuid) { self.got = [typeof data, uuid]; }; return 0");
    // A cyclic object cannot become JSON, so screen 1 sees data as undefined and the null uuid as
    // null.
    run(feed, "var cycle = {}; cycle.self = cycle; quillorbit.websocket.forward(cycle, null); return 0");
    EXPECT_EQ(run(screens[1], "return got"), R"(["undefined",null])");
    // forward still answers true for a function. JSON.stringify turns undefined inside an array
    // into null, so this expectation cannot tell an undefined uuid from null.
    EXPECT_EQ(run(feed, "return quillorbit.websocket.forward(function () {}, undefined)"), "true");
    EXPECT_EQ(run(screens[1], "return got"), R"(["undefined",null])");
}

} // namespace
