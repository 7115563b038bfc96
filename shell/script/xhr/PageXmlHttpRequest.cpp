#include "PageXmlHttpRequest.h"

#include "CrossOriginPreflightCache.h"
#include "CrossOriginRules.h"
#include "HttpTransferPump.h"
#include "PageNetworkRequest.h"
#include "PageUrl.h"
#include "PageXmlHttpRequestScript.h"

#include <jsc/jsc.h>

#include <map>
#include <memory>
#include <vector>

namespace quillorbit {

namespace {

// The native side of one context's XMLHttpRequest: its requests by number. Owned by the context.
class PageNetworkBridge {
public:
    explicit PageNetworkBridge(const PageXmlHttpRequestOptions& options)
        : m_options(options)
        , m_origin(originOfUrl(options.baseUrl))
    {
    }
    ~PageNetworkBridge()
    {
        if (m_cleanupSource)
            g_source_remove(m_cleanupSource);
    }

    int send(GPtrArray* arguments);
    void abort(int number);

private:
    void requestEnded(int number);
    static gboolean freeEndedRequests(gpointer bridge);
    HttpTransferPump& pump() { return m_options.pump ? *m_options.pump : HttpTransferPump::shared(); }

    PageXmlHttpRequestOptions m_options;
    std::string m_origin;
    CrossOriginPreflightCache m_preflightCache;
    std::map<int, std::unique_ptr<PageNetworkRequest>> m_requests;
    // Requests that ended inside their own callbacks, freed from the main loop afterwards.
    std::vector<std::unique_ptr<PageNetworkRequest>> m_ended;
    guint m_cleanupSource { 0 };
    int m_lastNumber { 0 };
};

std::string stringArgument(GPtrArray* arguments, guint index)
{
    if (index >= arguments->len)
        return { };
    auto* value = JSC_VALUE(g_ptr_array_index(arguments, index));
    if (jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return { };
    g_autofree char* text = jsc_value_to_string(value);
    return text ? text : "";
}

int PageNetworkBridge::send(GPtrArray* arguments)
{
    if (arguments->len < 8)
        return 0;
    auto argument = [&](guint index) { return JSC_VALUE(g_ptr_array_index(arguments, index)); };

    HttpRequest request;
    request.method = stringArgument(arguments, 0);
    request.url = resolvePageUrl(m_options.baseUrl, stringArgument(arguments, 1));
    JSCValue* pairs = argument(2);
    if (jsc_value_is_array(pairs)) {
        g_autoptr(JSCValue) lengthValue = jsc_value_object_get_property(pairs, "length");
        int length = jsc_value_to_int32(lengthValue);
        for (int i = 0; i + 1 < length; i += 2) {
            g_autoptr(JSCValue) name = jsc_value_object_get_property_at_index(pairs, i);
            g_autoptr(JSCValue) value = jsc_value_object_get_property_at_index(pairs, i + 1);
            g_autofree char* nameText = jsc_value_to_string(name);
            g_autofree char* valueText = jsc_value_to_string(value);
            request.headerFields.emplace_back(nameText, valueText);
        }
    }
    bool hasBody = !jsc_value_is_null(argument(3)) && !jsc_value_is_undefined(argument(3));
    if (hasBody)
        request.body = stringArgument(arguments, 3);
    double timeout = jsc_value_to_double(argument(4));
    request.timeoutMilliseconds = timeout >= 1 ? static_cast<long>(timeout) : m_options.defaultTimeoutMilliseconds;

    ScriptRequestOptions options;
    options.requestingOrigin = m_origin;
    options.credentials = jsc_value_to_boolean(argument(5)) ? StoredCredentials::Allow : StoredCredentials::DoNotAllow;
    options.checkPolicy = CrossOriginCheckPolicy::PassEveryAnswer;
    options.synchronous = !jsc_value_to_boolean(argument(6));
    JSCValue* handler = argument(7);
    if (!jsc_value_is_function(handler))
        return 0;

    int number = ++m_lastNumber;
    auto owned = std::make_unique<PageNetworkRequest>(pump(), m_preflightCache, options, handler, [this, number](PageNetworkRequest&) { requestEnded(number); });
    PageNetworkRequest* pageRequest = owned.get();
    m_requests.emplace(number, std::move(owned));
    pageRequest->start(std::move(request));
    return number;
}

void PageNetworkBridge::abort(int number)
{
    auto found = m_requests.find(number);
    if (found != m_requests.end())
        found->second->abort();
}

gboolean PageNetworkBridge::freeEndedRequests(gpointer data)
{
    auto* bridge = static_cast<PageNetworkBridge*>(data);
    // A request whose handler is still running (a message box's loop runs this source inside it) is
    // looked at again a little later.
    std::erase_if(bridge->m_ended, [](auto& request) { return !request->isCallingHandler(); });
    bridge->m_cleanupSource = bridge->m_ended.empty() ? 0 : g_timeout_add(100, freeEndedRequests, bridge);
    return G_SOURCE_REMOVE;
}

void PageNetworkBridge::requestEnded(int number)
{
    auto found = m_requests.find(number);
    if (found == m_requests.end())
        return;
    m_ended.push_back(std::move(found->second));
    m_requests.erase(found);
    if (m_cleanupSource)
        return;
    m_cleanupSource = g_idle_add_full(G_PRIORITY_DEFAULT, freeEndedRequests, this, nullptr);
}

JSCValue* bridgeSend(GPtrArray* arguments, gpointer data)
{
    int number = static_cast<PageNetworkBridge*>(data)->send(arguments);
    return jsc_value_new_number(jsc_context_get_current(), number);
}

void bridgeAbort(GPtrArray* arguments, gpointer data)
{
    if (arguments->len)
        static_cast<PageNetworkBridge*>(data)->abort(jsc_value_to_int32(JSC_VALUE(g_ptr_array_index(arguments, 0))));
}

} // namespace

void installPageXmlHttpRequest(JSCContext* context, const PageXmlHttpRequestOptions& options)
{
    auto* bridge = new PageNetworkBridge(options);
    g_object_set_data_full(G_OBJECT(context), "quillorbit-page-network-bridge", bridge, [](gpointer data) { delete static_cast<PageNetworkBridge*>(data); });

    g_autoptr(JSCValue) bridgeObject = jsc_value_new_object(context, nullptr, nullptr);
    g_autoptr(JSCValue) send = jsc_value_new_function_variadic(context, "send", G_CALLBACK(bridgeSend), bridge, nullptr, JSC_TYPE_VALUE);
    g_autoptr(JSCValue) abort = jsc_value_new_function_variadic(context, "abort", G_CALLBACK(bridgeAbort), bridge, nullptr, G_TYPE_NONE);
    jsc_value_object_set_property(bridgeObject, "send", send);
    jsc_value_object_set_property(bridgeObject, "abort", abort);

    const char* script = pageXmlHttpRequestScript();
    g_autoptr(JSCValue) factory = jsc_context_evaluate(context, script, -1);
    g_autoptr(JSCValue) constructor = jsc_value_function_call(factory, JSC_TYPE_VALUE, bridgeObject, G_TYPE_NONE);
    jsc_context_set_value(context, "XMLHttpRequest", constructor);
}

} // namespace quillorbit
