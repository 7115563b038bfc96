/*
 * Builds one line of error text on standard error for a failure the program survives. The text has
 * a fixed prefix and its control characters are replaced.
 */
#include "ErrorLine.h"

#include "ConsoleLine.h"

#include <cstdio>

namespace quillorbit {

std::string formatErrorLine(std::string_view what, std::string_view cause)
{
    std::string line = "quillorbit: ";
    line += what;
    line += ": ";
    for (char c : cause)
        line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    // The cut leaves room for the line break, so the line is at most kConsoleLineLimit bytes and,
    // unlike a console line, keeps its "\n".
    if (line.size() > kConsoleLineLimit - 1)
        line.resize(kConsoleLineLimit - 1);
    return line + '\n';
}

void reportError(std::string_view what, std::string_view cause)
{
    std::string line = formatErrorLine(what, cause);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace quillorbit
