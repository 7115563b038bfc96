/*
 * Builds a bare JavaScriptCore context for page scripts in a fixed order: the DOM stub is
 * evaluated first, then location is set from the page URL, then setTimeout and clearTimeout are
 * bound to GLib timeouts on the default main context. The fixture's m_timers set holds the ids of
 * pending timeouts; setTimeout adds to it, while a firing, clearTimeout or the destructor removes
 * from it, so no timeout outlives the context. evaluate turns results and uncaught exceptions into
 * strings, and waitFor polls an expression through runUntil.
 */
#include "PageScriptFixture.h"

#include "LoopbackServer.h"

#include <gtest/gtest.h>

namespace {

const char* domStub = R"JS(
var window = this;
function stubElement() {
    return { style: {}, childNodes: [], firstChild: null,
        setAttribute: function () {}, getAttribute: function () { return null; },
        getElementsByTagName: function () { return []; }, appendChild: function (c) { return c; },
        removeChild: function () {}, cloneNode: function () { return stubElement(); } };
}
var document = { createElement: stubElement, createDocumentFragment: stubElement, createTextNode: stubElement,
    documentElement: stubElement(), readyState: 'complete',
    addEventListener: function () {}, removeEventListener: function () {},
    getElementsByTagName: function () { return []; } };
var navigator = { userAgent: 'test' };
)JS";

// One pending timeout: a reference to the JavaScript callback, held until timerDestroyed, and a
// pointer to the fixture's id set.
struct TimerData {
    JSCValue* callback;
    std::set<guint>* timers;
    guint id;
};

gboolean timerFired(gpointer data)
{
    auto* timer = static_cast<TimerData*>(data);
    // The id leaves the set before the call, so a clearTimeout of its own id from inside the
    // callback finds nothing and leaves the running source alone.
    timer->timers->erase(timer->id);
    g_autoptr(JSCValue) result = jsc_value_function_call(timer->callback, G_TYPE_NONE);
    return G_SOURCE_REMOVE;
}

void timerDestroyed(gpointer data)
{
    auto* timer = static_cast<TimerData*>(data);
    g_object_unref(timer->callback);
    delete timer;
}

JSCValue* setTimeoutCallback(GPtrArray* arguments, gpointer data)
{
    auto* timers = static_cast<std::set<guint>*>(data);
    JSCContext* context = jsc_context_get_current();
    // A missing or non-function first argument schedules nothing and returns 0.
    if (!arguments->len || !jsc_value_is_function(JSC_VALUE(g_ptr_array_index(arguments, 0))))
        return jsc_value_new_number(context, 0);
    // Absent or negative delays become 0; a delay of -5 runs as a 0 ms timeout.
    int delay = arguments->len > 1 ? std::max(0, jsc_value_to_int32(JSC_VALUE(g_ptr_array_index(arguments, 1)))) : 0;
    auto* timer = new TimerData { JSC_VALUE(g_object_ref(g_ptr_array_index(arguments, 0))), timers, 0 };
    timer->id = g_timeout_add_full(G_PRIORITY_DEFAULT, delay, timerFired, timer, timerDestroyed);
    timers->insert(timer->id);
    return jsc_value_new_number(context, timer->id);
}

void clearTimeoutCallback(int id, gpointer data)
{
    auto* timers = static_cast<std::set<guint>*>(data);
    // Only ids still in the set are removed, so clearing a fired, already cleared or unknown id
    // does nothing.
    if (timers->erase(id))
        g_source_remove(id);
}

} // namespace

PageScriptFixture::PageScriptFixture(const std::string& pageUrl)
    : m_context(jsc_context_new())
{
    evaluate(domStub);
    evaluate("var location = { href: '" + pageUrl + "' };");

    g_autoptr(JSCValue) setTimeoutFunction = jsc_value_new_function_variadic(m_context, "setTimeout", G_CALLBACK(setTimeoutCallback), &m_timers, nullptr, JSC_TYPE_VALUE);
    jsc_context_set_value(m_context, "setTimeout", setTimeoutFunction);
    g_autoptr(JSCValue) clearTimeoutFunction = jsc_value_new_function(m_context, "clearTimeout", G_CALLBACK(clearTimeoutCallback), &m_timers, nullptr, G_TYPE_NONE, 1, G_TYPE_INT);
    jsc_context_set_value(m_context, "clearTimeout", clearTimeoutFunction);
}

PageScriptFixture::~PageScriptFixture()
{
    // Removing each pending source runs timerDestroyed, so every callback is unreferenced before
    // the context itself is released.
    for (guint id : std::set<guint>(m_timers))
        g_source_remove(id);
    g_object_unref(m_context);
}

std::string PageScriptFixture::evaluate(const std::string& script)
{
    g_autoptr(JSCValue) result = jsc_context_evaluate(m_context, script.c_str(), script.size());
    if (JSCException* exception = jsc_context_get_exception(m_context)) {
        g_autofree char* report = jsc_exception_report(exception);
        std::string text = std::string("exception: ") + report;
        // Clearing the exception keeps the next evaluate from seeing it again.
        jsc_context_clear_exception(m_context);
        ADD_FAILURE() << text;
        return text;
    }
    g_autofree char* text = jsc_value_to_string(result);
    return text ? text : "";
}

bool PageScriptFixture::waitFor(const std::string& expression, std::chrono::milliseconds timeout)
{
    return runUntil(g_main_context_default(), [&] { return evaluate(expression) == "true"; }, timeout);
}

bool PageScriptFixture::loadJQuery()
{
    std::string path = std::string(QUILLORBIT_SOURCE_DIR) + "/node_modules/jquery/jquery.js";
    g_autofree char* source = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &source, &length, nullptr)) {
        ADD_FAILURE() << path << " is missing: run scripts/setup (npm ci) first";
        return false;
    }
    g_autoptr(JSCValue) result = jsc_context_evaluate_with_source_uri(m_context, source, length, "jquery.js", 1);
    if (jsc_context_get_exception(m_context)) {
        ADD_FAILURE() << jsc_exception_report(jsc_context_get_exception(m_context));
        return false;
    }
    // Loading counts as successful only when the version string reads 1.9.1.
    return evaluate("jQuery.fn.jquery") == "1.9.1";
}
