#pragma once

#include "HtmlResource.h"

#include <jsc/jsc.h>
#include <string_view>

namespace quillorbit {

// Evaluates one of the program's own scripts in the context. Its exception is reported on standard
// error under the script's name and then cleared, so that it reaches neither the page nor the next
// evaluation. Answers the script's value (a new reference), or null when it threw.
JSCValue* evaluateBundledScript(JSCContext*, std::string_view script, std::string_view name);

// Evaluates a bundled script that evaluates to a factory function, and calls it with the argument.
// Answers what the factory answers (a new reference), or null when the script is missing or throws,
// which is reported.
JSCValue* callBundledFactory(JSCContext*, HtmlResourceId, JSCValue* argument);

// Reports the context's pending exception, if any, as thrown by the named script, and clears it.
// Answers whether there was one.
bool reportBundledScriptException(JSCContext*, std::string_view name);

} // namespace quillorbit
