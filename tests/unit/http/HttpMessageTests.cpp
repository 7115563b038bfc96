/*
 * Checks two parsers: HttpHeaderBlock, which is given raw header lines one at a time until an
 * empty line ends the block, and decodeDataUrl for data: URLs.
 */
#include "DataUrl.h"
#include "HttpHeaderBlock.h"

#include <gtest/gtest.h>

using namespace quillorbit;

TEST(HttpHeaderBlock, ReadsStatusAndFieldsLineByLine)
{
    struct Case {
        std::vector<std::string> lines;
        int status;
        const char* statusText;
        bool redirect;
        bool informational;
    };
    // The status must be three digits, so 2000 and a garbled line both give status 0, while the
    // lines that follow still count as fields. The reason phrase may be missing, as with HTTP/2,
    // and bare LF line ends work. A redirect needs a non-empty Location, and the field name is
    // matched in any case; status 100 counts as informational.
    const Case cases[] = {
        { { "HTTP/1.1 200 OK\r\n", "Content-Type: text/html\r\n", "X-A:  b \r\n" }, 200, "OK", false, false },
        { { "HTTP/2 204\r\n" }, 204, "", false, false },
        { { "HTTP/1.1 302 Found\r\n", "Location: /next\r\n" }, 302, "Found", true, false },
        { { "HTTP/1.1 302 Found\r\n", "Location: \r\n" }, 302, "Found", false, false },
        { { "HTTP/1.1 304 Not Modified\r\n" }, 304, "Not Modified", false, false },
        { { "HTTP/1.1 399 X\n", "location: y\n" }, 399, "X", true, false },
        { { "HTTP/1.1 100 Continue\r\n" }, 100, "Continue", false, true },
        { { "garbage\r\n", "a: b\r\n" }, 0, "", false, false },
        { { "HTTP/1.1 2000 Huge\r\n" }, 0, "", false, false },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.lines.front());
        HttpHeaderBlock block;
        for (auto& line : test.lines)
            EXPECT_EQ(block.addLine(line), HttpHeaderBlock::LineResult::MoreLines);
        // Only the empty line ends the block; each line before it reports MoreLines.
        EXPECT_EQ(block.addLine("\r\n"), HttpHeaderBlock::LineResult::BlockEnded);
        EXPECT_EQ(block.response().status, test.status);
        EXPECT_EQ(block.response().statusText, test.statusText);
        EXPECT_EQ(block.isRedirect(), test.redirect);
        EXPECT_EQ(block.isInformational(), test.informational);
    }
    // This block never gets its ending line, which shows the fields can be read while the block is
    // still open. Values are trimmed and names are matched in any case.
    HttpHeaderBlock block;
    block.addLine("HTTP/1.1 200 OK\r\n");
    block.addLine("Content-Type: text/html\r\n");
    block.addLine("X-A:  b \r\n");
    EXPECT_EQ(headerFieldValue(block.response().headerFields, "x-a"), "b");
    EXPECT_EQ(headerFieldValue(block.response().headerFields, "CONTENT-TYPE"), "text/html");
}

TEST(DataUrl, Decoding)
{
    struct Case {
        const char* url;
        bool valid;
        const char* mimeType;
        const char* charset;
        const char* body;
    };
    // With no media type, the result is text/plain with charset US-ASCII. A named type without a
    // charset gives an empty charset. The scheme is matched in any case, spaces inside base64 are
    // ignored, percent escapes and the fragment are removed, and bad base64 or a missing comma
    // gives no result.
    const Case cases[] = {
        { "data:,Hello%2C%20World", true, "text/plain", "US-ASCII", "Hello, World" },
        { "data:text/html;charset=utf-8,<b>x</b>", true, "text/html", "utf-8", "<b>x</b>" },
        { "DATA:text/plain;base64,SGVs bG8=", true, "text/plain", "", "Hello" },
        { "data:application/json,{\"a\":1}#frag", true, "application/json", "", "{\"a\":1}" },
        { "data:text/plain;base64,@@@", false, "", "", "" },
        { "data:no comma", false, "", "", "" },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.url);
        // isDataUrl looks only at the scheme, so it accepts even URLs whose content fails to
        // decode, and rejects "data" used as a host name.
        EXPECT_TRUE(isDataUrl(test.url));
        auto content = decodeDataUrl(test.url);
        ASSERT_EQ(content.has_value(), test.valid);
        if (!content)
            continue;
        EXPECT_EQ(content->mimeType, test.mimeType);
        EXPECT_EQ(content->charset, test.charset);
        EXPECT_EQ(content->body, test.body);
    }
    EXPECT_FALSE(isDataUrl("http://data:80/"));
}
