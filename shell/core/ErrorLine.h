#pragma once

#include <string>
#include <string_view>

namespace quillorbit {

// "quillorbit: what: cause\n": one line, as the console lines are, for a failure the program carries on
// after. Line breaks and other control characters in the cause become spaces; the line is cut as a
// console line is. Callers pass causes that hold no secret (no password, token or cookie value).
std::string formatErrorLine(std::string_view what, std::string_view cause);

// Writes the line on standard error at once.
void reportError(std::string_view what, std::string_view cause);

} // namespace quillorbit
