#include "PageXmlHttpRequest.h"

#include "BundledScript.h"
#include "CrossOriginPreflightCache.h"
#include "CrossOriginRules.h"
#include "HttpTransferPump.h"
#include "ScriptValue.h"
#include "PageNetworkRequest.h"
#include "PageUrl.h"

#include <jsc/jsc.h>

#include <map>
#include <memory>
#include <vector>

namespace quillorbit {

namespace {

// The native side of one context's XMLHttpRequest: its requests by number. Shared by the bridge's two
// script functions, so that it lives as long as either; its requests end with the document.
class PageNetworkBridge final : public DocumentResource, public std::enable_shared_from_this<PageNetworkBridge> {
public:
    PageNetworkBridge(const PageXmlHttpRequestOptions& options, std::weak_ptr<DocumentScope> scope)
        : m_options(options)
        , m_origin(originOfUrl(options.baseUrl))
        , m_scoped(!scope.expired())
        , m_membership(std::move(scope), *this)
    {
    }
    ~PageNetworkBridge() override
    {
        if (m_cleanupSource)
            g_source_remove(m_cleanupSource);
    }

    int send(GPtrArray* arguments);
    void abort(int number);
    // Every request still running is cancelled without a word to the page.
    void documentEnded() override;

private:
    void requestEnded(int number);
    static gboolean freeEndedRequests(gpointer bridge);
    HttpTransferPump& pump() { return m_options.pump ? *m_options.pump : HttpTransferPump::shared(); }

    PageXmlHttpRequestOptions m_options;
    std::string m_origin;
    CrossOriginPreflightCache m_preflightCache;
    std::map<int, std::shared_ptr<PageNetworkRequest>> m_requests;
    // Requests that ended, often inside their own callbacks, let go from the main loop afterwards; one
    // whose handler still runs (a message box's loop runs that source) keeps itself until it returns.
    std::vector<std::shared_ptr<PageNetworkRequest>> m_ended;
    guint m_cleanupSource { 0 };
    int m_lastNumber { 0 };
    bool m_scoped;
    DocumentScopeMembership m_membership;
};

using BridgeRef = std::shared_ptr<PageNetworkBridge>;

int PageNetworkBridge::send(GPtrArray* arguments)
{
    if (arguments->len < 8)
        return 0;
    auto argument = [&](guint index) { return borrowedArgument(arguments, index); };

    HttpRequest request;
    request.method = optionalStringText(argument(0));
    request.url = resolvePageUrl(m_options.baseUrl, optionalStringText(argument(1)));
    JSCValue* pairs = argument(2);
    if (jsc_value_is_array(pairs)) {
        JSCValuePtr lengthValue = adoptGObject(jsc_value_object_get_property(pairs, "length"));
        int length = jsc_value_to_int32(lengthValue.get());
        for (int i = 0; i + 1 < length; i += 2) {
            JSCValuePtr name = adoptGObject(jsc_value_object_get_property_at_index(pairs, i));
            JSCValuePtr value = adoptGObject(jsc_value_object_get_property_at_index(pairs, i + 1));
            GCharPtr nameText(jsc_value_to_string(name.get()));
            GCharPtr valueText(jsc_value_to_string(value.get()));
            request.headerFields.emplace_back(nameText.get(), valueText.get());
        }
    }
    bool hasBody = !jsc_value_is_null(argument(3)) && !jsc_value_is_undefined(argument(3));
    if (hasBody)
        request.body = optionalStringText(argument(3));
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
    // A document that has ended sends nothing more.
    if (m_scoped && !m_membership.isLive())
        return 0;

    int number = ++m_lastNumber;
    // The bridge may go while a request's handler runs: the request then ends on its own.
    std::weak_ptr<PageNetworkBridge> bridge = weak_from_this();
    auto pageRequest = std::make_shared<PageNetworkRequest>(pump(), m_preflightCache, options, handler, [bridge, number](PageNetworkRequest&) {
        if (auto live = bridge.lock())
            live->requestEnded(number);
    });
    m_requests.emplace(number, pageRequest);
    pageRequest->start(std::move(request));
    return number;
}

void PageNetworkBridge::abort(int number)
{
    auto found = m_requests.find(number);
    if (found == m_requests.end())
        return;
    std::shared_ptr<PageNetworkRequest> request = found->second;
    request->abort();
}

void PageNetworkBridge::documentEnded()
{
    // Each abort moves its request to the ended ones, freed from the main loop.
    std::vector<int> running;
    for (auto& entry : m_requests)
        running.push_back(entry.first);
    for (int number : running)
        abort(number);
}

gboolean PageNetworkBridge::freeEndedRequests(gpointer data)
{
    auto* bridge = static_cast<PageNetworkBridge*>(data);
    bridge->m_cleanupSource = 0;
    auto ended = std::move(bridge->m_ended);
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

// A synchronous send and an abort run the page's handlers inside the call: the bridge is kept until it returns.
JSCValue* bridgeSend(GPtrArray* arguments, gpointer data)
{
    BridgeRef bridge = *static_cast<BridgeRef*>(data);
    int number = bridge->send(arguments);
    return jsc_value_new_number(jsc_context_get_current(), number);
}

void bridgeAbort(GPtrArray* arguments, gpointer data)
{
    BridgeRef bridge = *static_cast<BridgeRef*>(data);
    if (arguments->len)
        bridge->abort(jsc_value_to_int32(borrowedArgument(arguments, 0)));
}

} // namespace

void installPageXmlHttpRequest(JSCContext* context, const PageXmlHttpRequestOptions& options, std::weak_ptr<DocumentScope> scope)
{
    auto bridge = std::make_shared<PageNetworkBridge>(options, std::move(scope));
    // Each function holds the bridge; nothing of the context is held back, so the context can go.
    JSCValuePtr bridgeObject = adoptGObject(jsc_value_new_object(context, nullptr, nullptr));
    JSCValuePtr send = adoptGObject(jsc_value_new_function_variadic(context, "send", G_CALLBACK(bridgeSend), new BridgeRef(bridge),
        deleteUserData<BridgeRef>, JSC_TYPE_VALUE));
    JSCValuePtr abort = adoptGObject(jsc_value_new_function_variadic(context, "abort", G_CALLBACK(bridgeAbort), new BridgeRef(bridge),
        deleteUserData<BridgeRef>, G_TYPE_NONE));
    jsc_value_object_set_property(bridgeObject.get(), "send", send.get());
    jsc_value_object_set_property(bridgeObject.get(), "abort", abort.get());

    // The class itself is the bundled xmlhttprequest.js.
    JSCValuePtr constructor = adoptGObject(callBundledFactory(context, HtmlResourceId::XmlHttpRequestScript, bridgeObject.get()));
    if (constructor)
        jsc_context_set_value(context, "XMLHttpRequest", constructor.get());
}

} // namespace quillorbit
