/*
 * Turns libcurl's header lines into an HttpResponse. The first line is read as the status line,
 * each later line with a colon becomes a field, and a bare line end closes the block.
 */
#include "HttpHeaderBlock.h"

#include "AsciiText.h"

#include <charconv>

namespace quillorbit {

// Without blanks and tabs before it, and without blanks, tabs and the line end after it.
static std::string_view trimmed(std::string_view text)
{
    text = trimmedSpacesAndTabs(text);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text = trimmedSpacesAndTabs(text.substr(0, text.size() - 1));
    return text;
}

HttpHeaderBlock::LineResult HttpHeaderBlock::addLine(std::string_view line)
{
    // Only an exact "\r\n" or "\n" ends the block; a line of blanks does not.
    if (line == "\r\n" || line == "\n")
        return LineResult::BlockEnded;

    std::string_view content = trimmed(line);
    if (!m_sawStatusLine) {
        // The first line is used up even when it cannot be read, so the status stays 0 and later
        // lines are still read as fields.
        m_sawStatusLine = true;
        // "HTTP/1.1 200 OK", "HTTP/2 204"
        if (content.substr(0, 5) != "HTTP/")
            return LineResult::MoreLines;
        size_t codeStart = content.find(' ');
        if (codeStart == std::string_view::npos)
            return LineResult::MoreLines;
        std::string_view rest = content.substr(codeStart + 1);
        int status = 0;
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
        // The status needs exactly three digits: "HTTP/1.1 200 OK" gives 200 and "OK", and "HTTP/2
        // 204" gives 204 with an empty text.
        if (error != std::errc() || end - rest.data() != 3)
            return LineResult::MoreLines;
        m_response.status = status;
        m_response.statusText = std::string(trimmed(rest.substr(3)));
        return LineResult::MoreLines;
    }
    size_t colon = content.find(':');
    // Lines with no colon or with an empty name are dropped.
    if (colon == std::string_view::npos || !colon)
        return LineResult::MoreLines;
    m_response.headerFields.emplace_back(std::string(trimmed(content.substr(0, colon))), std::string(trimmed(content.substr(colon + 1))));
    return LineResult::MoreLines;
}

bool HttpHeaderBlock::isRedirect() const
{
    return m_response.status >= 300 && m_response.status <= 399 && !headerFieldValue(m_response.headerFields, "location").empty();
}

} // namespace quillorbit
