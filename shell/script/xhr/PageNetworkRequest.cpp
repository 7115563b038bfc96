#include "PageNetworkRequest.h"

#include "ErrorLine.h"
#include "PageResponseText.h"


#include <vector>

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

void PageNetworkRequest::callHandler(const char* kind, std::initializer_list<JSCValue*> arguments)
{
    // The handler may end this request (abort, or its document going during a message box): the local
    // reference keeps the function for the engine until the call has returned.
    JSCValuePtr handler = m_handler;
    if (m_ended || !handler)
        return;
    JSCContext* context = jsc_value_get_context(handler.get());
    JSCValuePtr kindValue = adoptGObject(jsc_value_new_string(context, kind));
    std::vector<JSCValue*> values { kindValue.get() };
    values.insert(values.end(), arguments.begin(), arguments.end());
    JSCValuePtr result = adoptGObject(jsc_value_function_callv(handler.get(), values.size(), values.data()));
    if (JSCException* exception = jsc_context_get_exception(context)) {
        // Name, message and line only: the script's address may carry a token.
        GCharPtr cause(g_strdup_printf("%s: %s (line %u)", jsc_exception_get_name(exception) ?: "Error",
            jsc_exception_get_message(exception) ?: "", jsc_exception_get_line_number(exception)));
        reportError("an XMLHttpRequest handler threw", cause.get());
        jsc_context_clear_exception(context);
    }
}

// Each step may run the page's script, which may end the request or let it go: each keeps it alive
// until it returns.

void PageNetworkRequest::didReceiveResponse(const HttpResponse& response)
{
    auto protectedThis = weak_from_this().lock();
    if (!m_handler)
        return;
    m_charset = charsetOfContentType(headerFieldValue(response.headerFields, "content-type"));
    std::string lines;
    for (auto& [name, value] : response.headerFields)
        lines += name + ": " + value + "\r\n";
    JSCContext* context = jsc_value_get_context(m_handler.get());
    JSCValuePtr status = adoptGObject(jsc_value_new_number(context, response.status));
    JSCValuePtr statusText = adoptGObject(jsc_value_new_string(context, response.statusText.c_str()));
    JSCValuePtr headerLines = adoptGObject(jsc_value_new_string(context, lines.c_str()));
    callHandler("response", { status.get(), statusText.get(), headerLines.get() });
}

void PageNetworkRequest::didReceiveData(std::string_view data)
{
    auto protectedThis = weak_from_this().lock();
    m_body.append(data);
    if (!m_receivedData) {
        m_receivedData = true;
        callHandler("data");
    }
}

void PageNetworkRequest::didFinishLoading()
{
    auto protectedThis = weak_from_this().lock();
    if (m_handler) {
        std::string text = responseTextFromBody(m_body, m_charset);
        JSCValuePtr value = newStringValue(jsc_value_get_context(m_handler.get()), text);
        callHandler("done", { value.get() });
    }
    end();
}

void PageNetworkRequest::didFail(const HttpError& error)
{
    auto protectedThis = weak_from_this().lock();
    callHandler(error.kind == HttpErrorKind::TimedOut ? "timeout" : "error");
    end();
}

void PageNetworkRequest::didFailAccessControlCheck(const std::string& errorText)
{
    auto protectedThis = weak_from_this().lock();
    // The check's text names origins and header names, never the address.
    reportError("an XMLHttpRequest answer failed the access check", errorText);
    callHandler("accessError");
    end();
}

void PageNetworkRequest::end()
{
    if (m_ended)
        return;
    m_ended = true;
    // The handler keeps the page's context alive; an ended request lets it go at once.
    m_handler.clear();
    if (m_endCallback)
        m_endCallback(*this);
}

} // namespace quillorbit
