#include "PageNetworkRequest.h"

#include "PageResponseText.h"

#include <jsc/jsc.h>

#include <cstdio>

namespace quillorbit {

PageNetworkRequest::PageNetworkRequest(HttpTransferPump& pump, CrossOriginPreflightCache& preflightCache, ScriptRequestOptions options, JSCValue* handler,
    EndCallback endCallback)
    : m_handler(handler)
    , m_loader(pump, preflightCache, *this, std::move(options))
    , m_endCallback(std::move(endCallback))
{
}

PageNetworkRequest::~PageNetworkRequest() = default;

void PageNetworkRequest::start(HttpRequest request)
{
    m_loader.start(std::move(request));
}

void PageNetworkRequest::abort()
{
    m_loader.cancel();
    end();
}

void PageNetworkRequest::callHandler(const char* kind, JSCValue* first, JSCValue* second, JSCValue* third)
{
    if (m_ended || !m_handler)
        return;
    JSCContext* context = jsc_value_get_context(m_handler.get());
    JSCValue* arguments[4] = { jsc_value_new_string(context, kind), first, second, third };
    guint count = 1;
    while (count < 4 && arguments[count])
        ++count;
    // The handler may end this request (abort); its value is released only once the call has returned.
    ++m_handlerCallDepth;
    g_autoptr(JSCValue) result = jsc_value_function_callv(m_handler.get(), count, arguments);
    --m_handlerCallDepth;
    for (guint i = 0; i < count; ++i)
        g_object_unref(arguments[i]);
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_autofree char* report = jsc_exception_report(exception);
        fprintf(stderr, "XMLHttpRequest handler threw: %s\n", report);
        jsc_context_clear_exception(context);
    }
    if (m_ended && !m_handlerCallDepth)
        m_handler.clear();
}

void PageNetworkRequest::didReceiveResponse(const HttpResponse& response)
{
    if (!m_handler)
        return;
    m_charset = charsetOfContentType(headerFieldValue(response.headerFields, "content-type"));
    std::string lines;
    for (auto& [name, value] : response.headerFields)
        lines += name + ": " + value + "\r\n";
    JSCContext* context = jsc_value_get_context(m_handler.get());
    callHandler("response", jsc_value_new_number(context, response.status), jsc_value_new_string(context, response.statusText.c_str()),
        jsc_value_new_string(context, lines.c_str()));
}

void PageNetworkRequest::didReceiveData(std::string_view data)
{
    m_body.append(data);
    if (!m_receivedData) {
        m_receivedData = true;
        callHandler("data");
    }
}

void PageNetworkRequest::didFinishLoading()
{
    if (!m_handler) {
        end();
        return;
    }
    JSCContext* context = jsc_value_get_context(m_handler.get());
    std::string text = responseTextFromBody(m_body, m_charset);
    g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
    callHandler("done", jsc_value_new_string_from_bytes(context, bytes));
    end();
}

void PageNetworkRequest::didFail(const HttpError& error)
{
    callHandler(error.kind == HttpErrorKind::TimedOut ? "timeout" : "error");
    end();
}

void PageNetworkRequest::didFailAccessControlCheck(const std::string& errorText)
{
    fprintf(stderr, "XMLHttpRequest: %s\n", errorText.c_str());
    callHandler("accessError");
    end();
}

void PageNetworkRequest::end()
{
    if (m_ended)
        return;
    m_ended = true;
    // The handler keeps the page's context alive; an ended request lets it go at once.
    if (!m_handlerCallDepth)
        m_handler.clear();
    if (m_endCallback)
        m_endCallback(*this);
}

} // namespace quillorbit
