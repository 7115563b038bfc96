/*
 * Covers three helpers: whether a web process end comes too soon after a restart, how the screens
 * that were showing are written as text and checked, and how a cookie's domain is written for the
 * cookie manager.
 */
#include "CookieManagerDomain.h"
#include "WebProcessRecovery.h"

#include <gtest/gtest.h>

using namespace quillorbit;

TEST(WebProcessRecovery, OnlyAnEndWithinAMinuteOfTheRestartStopsTheProgram)
{
    // Times are in microseconds, and now is one hour after zero.
    constexpr int64_t second = 1'000'000;
    constexpr int64_t now = 3600 * second;
    // A restart counts only when recoveredAt lies in (now - kRecoveryWindowMicroseconds, now].
    // Zero means no restart, and a future or negative time never counts; for example now - 59 s
    // counts, while exactly now - window does not.
    struct {
        const char* label;
        int64_t recoveredAt;
        bool tooSoon;
    } cases[] = {
        { "not a restart", 0, false },
        { "at once", now, true },
        { "after 59 s", now - 59 * second, true },
        { "just within the minute", now - kRecoveryWindowMicroseconds + 1, true },
        { "a minute on", now - kRecoveryWindowMicroseconds, false },
        { "an hour on", now - 3600 * second + 1, false },
        { "a time still to come", now + second, false },
        { "a negative time", -5, false },
    };
    for (auto& test : cases)
        EXPECT_EQ(endedTooSoonAfterRecovery(test.recoveredAt, now), test.tooSoon) << test.label;
}

TEST(WebProcessRecovery, TheScreensThatWereOnGoOverInScreenOrder)
{
    struct {
        std::vector<int32_t> screens;
        const char* text;
    } cases[] = {
        { {}, "" },
        { { 0 }, "0" },
        { { 2, 0, 1 }, "0,1,2" },
        { { 9, 10 }, "9,10" },
    };
    for (auto& test : cases) {
        // screenListText sorts the screens numerically, so 9 comes before 10, and joins them with
        // commas. Every such text, the empty one included, passes isScreenList.
        EXPECT_EQ(screenListText(test.screens), test.text);
        EXPECT_TRUE(isScreenList(test.text)) << test.text;
    }
    // Quotes, spaces, minus signs, letters and a trailing comma are each enough to fail the check.
    for (const char* text : { "0,\"", "1 2", "-1", "0,x", "1\" onload=\"x" })
        EXPECT_FALSE(isScreenList(text)) << text;
}

TEST(CookieManagerDomain, AHostOnlyCookieHasNoLeadingDotAndADomainCookieHasOne)
{
    struct {
        const char* domain;
        bool hostOnly;
        const char* expected;
    } cases[] = {
        { "web.example", true, "web.example" },
        { ".web.example", true, "web.example" },
        { "web.example", false, ".web.example" },
        { ".web.example", false, ".web.example" },
        { "127.0.0.1", true, "127.0.0.1" },
        { "", true, "" },
    };
    // For a host-only cookie any leading dot is stripped; for a domain cookie one is added if
    // missing. An empty domain stays empty.
    for (auto& test : cases)
        EXPECT_EQ(cookieManagerDomain(test.domain, test.hostOnly), test.expected) << test.domain << " " << test.hostOnly;
}
