#include "ProductVersion.h"
#include "ServiceHosts.h"
#include "Text.h"

#include <gtest/gtest.h>
#include <map>

using namespace quillorbit;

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
