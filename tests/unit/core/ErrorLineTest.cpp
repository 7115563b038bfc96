/*
 * Tests formatErrorLine, which writes "quillorbit: what: cause" and a break. In the cause, CR, LF,
 * tab and DEL each become a space, and non-ASCII text passes through. A long cause is cut so the
 * line is exactly kConsoleLineLimit long and still ends in its one break.
 */
#include "ConsoleLine.h"
#include "ErrorLine.h"

#include <gtest/gtest.h>

using namespace quillorbit;

TEST(ErrorLine, OneLineWithItsCause)
{
    struct {
        const char* what;
        std::string cause;
        std::string expected;
    } cases[] = {
        { "the browser could not be started", "No application handles http", "quillorbit: the browser could not be started: No application handles http\n" },
        { "WebSocket failed", "two\nlines\r\tand a tab", "quillorbit: WebSocket failed: two lines  and a tab\n" },
        { "bundled script", "", "quillorbit: bundled script: \n" },
        { "utf-8", "中文 \x7f", "quillorbit: utf-8: 中文  \n" },
    };
    for (auto& test : cases)
        EXPECT_EQ(formatErrorLine(test.what, test.cause), test.expected) << test.what;

    // A long cause is cut, and the line still ends with its break.
    std::string line = formatErrorLine("long", std::string(20000, 'x'));
    EXPECT_EQ(line.size(), kConsoleLineLimit);
    EXPECT_EQ(line.back(), '\n');
    // The break at the end is the only one in the line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}
