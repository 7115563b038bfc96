#pragma once

#include <jsc/jsc.h>
#include <string_view>

namespace quillorbit {

// Evaluates one of the program's own scripts in the context. Its exception is reported on standard
// error under the script's name and then cleared, so that it reaches neither the page nor the next
// evaluation. Answers the script's value (a new reference), or null when it threw.
JSCValue* evaluateBundledScript(JSCContext*, std::string_view script, std::string_view name);

// Reports the context's pending exception, if any, as thrown by the named script, and clears it.
// Answers whether there was one.
bool reportBundledScriptException(JSCContext*, std::string_view name);

} // namespace quillorbit
