#include "BundledScript.h"

#include "ErrorLine.h"

#include <string>

namespace quillorbit {

bool reportBundledScriptException(JSCContext* context, std::string_view name)
{
    JSCException* exception = jsc_context_get_exception(context);
    if (!exception)
        return false;
    char* text = jsc_exception_to_string(exception);
    std::string cause = text ? text : "an exception";
    g_free(text);
    cause += " at line " + std::to_string(jsc_exception_get_line_number(exception));
    reportError("the bundled script " + std::string(name) + " threw", cause);
    jsc_context_clear_exception(context);
    return true;
}

JSCValue* evaluateBundledScript(JSCContext* context, std::string_view script, std::string_view name)
{
    JSCValue* result = jsc_context_evaluate(context, script.data(), script.size());
    if (reportBundledScriptException(context, name))
        g_clear_object(&result);
    return result;
}

JSCValue* callBundledFactory(JSCContext* context, HtmlResourceId id, JSCValue* argument)
{
    const char* name = HtmlResource::path(id);
    std::optional<std::string> script = HtmlResource::bytes(id);
    if (!script) {
        reportError("the bundled script " + std::string(name) + " is missing", "not in the program's resources");
        return nullptr;
    }
    JSCValue* factory = evaluateBundledScript(context, *script, name);
    if (!factory)
        return nullptr;
    JSCValue* made = jsc_value_is_function(factory) ? jsc_value_function_call(factory, JSC_TYPE_VALUE, argument, G_TYPE_NONE) : nullptr;
    g_object_unref(factory);
    if (reportBundledScriptException(context, name))
        g_clear_object(&made);
    return made;
}

} // namespace quillorbit
