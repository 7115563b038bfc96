#include "AsciiText.h"
#include "HttpHeaderFields.h"
#include "MainThread.h"
#include "TextConversion.h"

#include <gtest/gtest.h>
#include <thread>
#include <tuple>

using namespace quillorbit;

TEST(TextConversion, Utf8ToUtf16)
{
    struct {
        std::string in;
        std::u16string out;
    } cases[] = {
        { "", u"" },
        { "abc", u"abc" },
        { "\xEF\xBB\xBFx", u"\uFEFFx" }, // the byte-order mark is kept
        { "大屏幕", u"大屏幕" },
        { "\xF0\x9F\x98\x80", u"\U0001F600" },
        { "a\xFF" "b", u"a\uFFFDb" },
        { "\xC0\xAF", u"\uFFFD\uFFFD" },     // overlong
        { "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD" }, // encoded surrogate
        { "\xE5\xA4", u"\uFFFD\uFFFD" },      // cut short
    };
    for (auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.in), c.out) << c.in;
    }
}

TEST(TextConversion, Utf16ToUtf8)
{
    EXPECT_EQ(utf16ToUtf8(u"登录\U0001F600"), "登录\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(AsciiText, CaseAndBlanks)
{
    EXPECT_EQ(asciiLowercased("Content-TYPE: Text/HTML \xC3\x89"), "content-type: text/html \xC3\x89");
    EXPECT_EQ(toAsciiLower(u'\u00C9'), u'\u00C9');

    const std::tuple<const char*, const char*, bool> pairs[] = {
        { "Upgrade", "upgrade", true },
        { "", "", true },
        { "@", "`", false }, // differ only in the bit that tells letter case apart
        { "[", "{", false },
        { "\xC9", "\xE9", false },
        { "abc", "abcd", false },
    };
    for (auto& [a, b, equal] : pairs)
        EXPECT_EQ(equalsIgnoringAsciiCase(a, b), equal) << a << " " << b;

    const std::pair<const char*, const char*> trims[] = {
        { " \t value \t", "value" },
        { "a b", "a b" },
        { " \r\n", "\r\n" }, // line ends are not blanks
        { " \t ", "" },
    };
    for (auto& [text, result] : trims)
        EXPECT_EQ(trimmedSpacesAndTabs(text), result) << text;
}

TEST(HttpHeaderFields, FirstFieldOfTheNameInAnyCase)
{
    HttpHeaderFields fields { { "Content-Type", "text/plain" }, { "X-A", "1" }, { "x-a", "2" } };
    EXPECT_EQ(headerFieldValue(fields, "content-type"), "text/plain");
    EXPECT_EQ(headerFieldValue(fields, "X-a"), "1");
    EXPECT_EQ(headerFieldValue(fields, "x-b"), "");
}

// An object's thread is the one that made it: there the main-thread assertion passes and the worker one
// aborts, and on any other thread the other way round, whatever the build.
TEST(MainThread, TheMakersThreadIsTheMainThread)
{
    MainThread owner;
    EXPECT_TRUE(owner.isCurrent());
    assertMainThread(owner);
    EXPECT_DEATH(assertWorkerThread(owner), "called on the main thread");

    bool currentElsewhere = true;
    std::thread([&] {
        currentElsewhere = owner.isCurrent();
        assertWorkerThread(owner);
    }).join();
    EXPECT_FALSE(currentElsewhere);
    EXPECT_DEATH(std::thread([&] { assertMainThread(owner); }).join(), "called off the main thread");
}
