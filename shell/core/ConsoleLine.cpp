/*
 * Formats one console message as a single line of UTF-16 text. The numeric source, type and level
 * are each looked up in a fixed table of names, and formatConsoleLine joins them with the message,
 * URL and line number.
 */
#include "ConsoleLine.h"

#include <array>

namespace quillorbit {

namespace {

// Numbers outside a table print as "unknown".
constexpr std::u16string_view kUnknown = u"unknown";

template<size_t N>
std::u16string_view pick(const std::array<std::u16string_view, N>& names, int index)
{
    // Negative and too-large numbers both fall outside the table, so level 5 or -1 prints
    // "unknown".
    return index >= 0 && static_cast<size_t>(index) < N ? names[index] : kUnknown;
}

constexpr std::array<std::u16string_view, 6> kSources { u"html", u"xml", u"js", u"network", u"console", u"other" };
constexpr std::array<std::u16string_view, 8> kTypes { u"log", u"dir", u"dir-xml", u"trace", u"start-group",
    u"start-group-collapsed", u"end-group", u"assert" };
constexpr std::array<std::u16string_view, 5> kLevels { u"tip", u"log", u"warning", u"error", u"debug" };

} // namespace

std::u16string_view consoleSourceName(int source) { return pick(kSources, source); }
std::u16string_view consoleTypeName(int type) { return pick(kTypes, type); }
std::u16string_view consoleLevelName(int level) { return pick(kLevels, level); }

std::u16string formatConsoleLine(const ConsoleMessage& message)
{
    std::u16string line;
    // The 64 extra characters cover the brackets, the separators, the three names and the line
    // number, so the line usually needs no regrowth.
    line.reserve(64 + message.message.size() + message.url.size());
    line += u'[';
    line += consoleSourceName(message.source);
    line += u':';
    line += consoleTypeName(message.type);
    line += u':';
    line += consoleLevelName(message.level);
    line += u"] ";
    line += message.message;
    line += u" in ";
    line += message.url;
    line += u'(';
    std::string number = std::to_string(message.line);
    // std::to_string gives only ASCII digits and '-', so copying each char into a char16_t keeps
    // them unchanged.
    line.append(number.begin(), number.end());
    line += u")\n";
    // A cut line loses its trailing "\n", so the next line continues on the same output line.
    if (line.size() > kConsoleLineLimit)
        line.resize(kConsoleLineLimit);
    return line;
}

} // namespace quillorbit
