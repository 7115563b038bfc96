#pragma once

#include <string>
#include <string_view>

namespace quillorbit {

// A console line holds at most this many characters; a longer one is cut and loses its line break.
constexpr size_t kConsoleLineLimit = 10239;

struct ConsoleMessage {
    int source { 0 };
    int type { 0 };
    int level { 0 };
    std::u16string_view message;
    std::u16string_view url;
    int line { 0 };
};

std::u16string_view consoleSourceName(int);
std::u16string_view consoleTypeName(int);
std::u16string_view consoleLevelName(int);

// "[source:type:level] message in url(line)\n", cut to kConsoleLineLimit characters.
std::u16string formatConsoleLine(const ConsoleMessage&);

} // namespace quillorbit
