/*
 * Tests formatConsoleLine. The numeric source, type and level are looked up in name tables, and
 * out-of-range numbers give "unknown". The line reads "[source:type:level] text in url(line)" and
 * ends in a break. A line longer than kConsoleLineLimit is cut to the limit and loses its break.
 */
#include "ConsoleLine.h"

#include <gtest/gtest.h>

using namespace quillorbit;

TEST(ConsoleLine, FormatsNamesFromTheTables)
{
    struct {
        ConsoleMessage message;
        std::u16string expected;
    } cases[] = {
        { { 2, 0, 1, u"hello", u"file:///login.html", 12 }, u"[js:log:log] hello in file:///login.html(12)\n" },
        { { 3, 7, 3, u"失败", u"", 0 }, u"[network:assert:error] 失败 in (0)\n" },
        { { 5, 6, 4, u"x", u"u", -1 }, u"[other:end-group:debug] x in u(-1)\n" },
        { { 6, 8, 5, u"x", u"u", 1 }, u"[unknown:unknown:unknown] x in u(1)\n" },
    };
    for (auto& c : cases)
        EXPECT_EQ(formatConsoleLine(c.message), c.expected);
}

TEST(ConsoleLine, CutsLongLinesWithoutTheirBreak)
{
    const std::u16string prefix = u"[js:log:log] ";
    const std::u16string suffix = u" in u(1)\n";
    // A line of exactly the limit goes out whole, with its break.
    std::u16string fits(kConsoleLineLimit - prefix.size() - suffix.size(), u'a');
    auto whole = formatConsoleLine({ 2, 0, 1, fits, u"u", 1 });
    EXPECT_EQ(whole.size(), kConsoleLineLimit);
    EXPECT_EQ(whole.back(), u'\n');

    // One more unit goes past the limit, so the line is cut to the limit and its final break is
    // gone.
    std::u16string longer(fits.size() + 1, u'a');
    auto cut = formatConsoleLine({ 2, 0, 1, longer, u"u", 1 });
    EXPECT_EQ(cut.size(), kConsoleLineLimit);
    EXPECT_NE(cut.back(), u'\n');
    EXPECT_EQ(cut.substr(0, prefix.size()), prefix);
}
