/*
 * Runs the program's bundled scripts in a script context and turns any exception they raise into
 * one line on standard error, clearing it afterwards. Both the plain evaluation and the factory
 * call go through the same exception check, so a script that throws yields null rather than a
 * value made halfway.
 */
#include "BundledScript.h"

#include "ErrorLine.h"
#include "ScriptValue.h"

#include <string>

namespace quillorbit {

bool reportBundledScriptException(JSCContext* context, std::string_view name)
{
    JSCException* exception = jsc_context_get_exception(context);
    if (!exception)
        return false;
    GCharPtr text(jsc_exception_to_string(exception));
    std::string cause = text ? text.get() : "an exception";
    cause += " at line " + std::to_string(jsc_exception_get_line_number(exception));
    reportError("the bundled script " + std::string(name) + " threw", cause);
    jsc_context_clear_exception(context);
    return true;
}

JSCValue* evaluateBundledScript(JSCContext* context, std::string_view script, std::string_view name)
{
    // Whenever an exception is pending after evaluation, any value returned is dropped, so callers
    // see a throw only as null.
    JSCValuePtr result = adoptGObject(jsc_context_evaluate(context, script.data(), script.size()));
    if (reportBundledScriptException(context, name))
        result.clear();
    return result.release();
}

JSCValue* callBundledFactory(JSCContext* context, HtmlResourceId id, JSCValue* argument)
{
    const char* name = HtmlResource::path(id);
    std::optional<std::string> script = HtmlResource::bytes(id);
    if (!script) {
        reportError("the bundled script " + std::string(name) + " is missing", "not in the program's resources");
        return nullptr;
    }
    JSCValuePtr factory = adoptGObject(evaluateBundledScript(context, *script, name));
    if (!factory)
        return nullptr;
    // A factory that is not a function yields null without a report, because no exception is
    // raised for that case.
    JSCValuePtr made = adoptGObject(jsc_value_is_function(factory.get())
        ? jsc_value_function_call(factory.get(), JSC_TYPE_VALUE, argument, G_TYPE_NONE) : nullptr);
    factory.clear();
    if (reportBundledScriptException(context, name))
        made.clear();
    return made.release();
}

} // namespace quillorbit
