#include "ProductVersion.h"
#include "ServiceHosts.h"
#include "Text.h"

#include <gtest/gtest.h>
#include <map>

using namespace quillorbit;

TEST(Text, Utf8ToUtf16)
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

TEST(Text, Utf16ToUtf8)
{
    EXPECT_EQ(utf16ToUtf8(u"登录\U0001F600"), "登录\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(Text, CutText)
{
    std::u16string text(300, u'x');
    EXPECT_EQ(cutText(text, kShortTextLimit).size(), 254u);
    EXPECT_EQ(cutText(u"abc", kShortTextLimit), u"abc");
}

TEST(ProductVersion, IsTheVersionTheBuildSets)
{
    // The build's version in both forms, whatever it is set to.
    EXPECT_EQ(productVersionUtf8(), QUILLORBIT_BUILD_PRODUCT_VERSION);
    EXPECT_EQ(productVersionString(), utf8ToUtf16(QUILLORBIT_BUILD_PRODUCT_VERSION));
}

TEST(ServiceHosts, FormedFromTheDomainOrOverridden)
{
    std::map<std::string, std::string> env { { "QUILLORBIT_DOMAIN", "danmu.test" } };
    auto lookup = [&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    auto hosts = serviceHostsFromEnvironment(lookup);
    EXPECT_EQ(hosts.webOrigin(), "http://danmu.test");
    EXPECT_EQ(hosts.feedUrl(), "ws://danmu.test:80");
    EXPECT_EQ(hosts.displayPageUrl("3.0.0.0"), "http://danmu.test/clients/3.0.0.0/monitor.html");

    env["QUILLORBIT_FEED_HOST"] = "127.0.0.1:18081";
    env["QUILLORBIT_STATIC_HOST"] = "127.0.0.1:18082";
    hosts = serviceHostsFromEnvironment(lookup);
    EXPECT_EQ(hosts.feedUrl(), "ws://127.0.0.1:18081");
    EXPECT_EQ(hosts.displayPageUrl("3.0.0.0"), "http://127.0.0.1:18082/clients/3.0.0.0/monitor.html");
    EXPECT_EQ(hosts.web, "danmu.test");
}
