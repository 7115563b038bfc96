#pragma once

#include "HttpMessage.h"

#include <optional>
#include <string_view>

namespace quillorbit {

// Collects an answer's header lines, one at a time as libcurl hands them over, into status and fields.
class HttpHeaderBlock {
public:
    enum class LineResult { MoreLines, BlockEnded };
    LineResult addLine(std::string_view line);

    // After BlockEnded: the block read as an answer (status 0 when the status line was unreadable).
    const HttpResponse& response() const { return m_response; }
    bool isInformational() const { return m_response.status >= 100 && m_response.status < 200; }
    // A status from 300 to 399 with a non-empty "location": libcurl follows it.
    bool isRedirect() const;

    void reset() { *this = HttpHeaderBlock { }; }

private:
    HttpResponse m_response;
    bool m_sawStatusLine { false };
};

} // namespace quillorbit
