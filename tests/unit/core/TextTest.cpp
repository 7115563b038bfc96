/*
 * Checks small text and configuration helpers: cutting a UTF-16 string to kShortTextLimit, the
 * product version in both encodings against the build's macro, and the service hosts built from
 * environment lookups. The lookup lambda reads a local map and returns null for an unset name, as
 * getenv does, so a test can change variables without touching the process environment.
 */
#include "ProductVersion.h"
#include "ServiceHosts.h"
#include "Text.h"

#include <gtest/gtest.h>
#include <map>
#include <tuple>

using namespace quillorbit;

TEST(Text, CutText)
{
    std::u16string text(300, u'x');
    // A 300-unit string comes back 254 units long, while a string under the limit comes back
    // unchanged.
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
    // With only QUILLORBIT_DOMAIN set, the web origin, feed and static pages all use the domain,
    // and the feed URL gets an explicit port 80.
    auto hosts = serviceHostsFromEnvironment(lookup);
    EXPECT_EQ(hosts.webOrigin(), "http://danmu.test");
    EXPECT_EQ(hosts.feedUrl(), "ws://danmu.test:80");
    EXPECT_EQ(hosts.displayPageUrl("3.0.0.0"), "http://danmu.test/clients/3.0.0.0/monitor.html");

    // The two overrides replace the feed and static hosts, while the web host stays the domain.
    env["QUILLORBIT_FEED_HOST"] = "127.0.0.1:18081";
    env["QUILLORBIT_STATIC_HOST"] = "127.0.0.1:18082";
    hosts = serviceHostsFromEnvironment(lookup);
    EXPECT_EQ(hosts.feedUrl(), "ws://127.0.0.1:18081");
    EXPECT_EQ(hosts.displayPageUrl("3.0.0.0"), "http://127.0.0.1:18082/clients/3.0.0.0/monitor.html");
    EXPECT_EQ(hosts.web, "danmu.test");
}

TEST(ServiceHosts, FeedHostAndPort)
{
    // feedHostAndPort lowercases the host, uses port 80 when none is given, and keeps IPv6
    // brackets. A port out of range, a space or a path makes it return the whole text with port
    // 80.
    const std::tuple<const char*, const char*, uint16_t> cases[] = {
        { "danmu.test", "danmu.test", 80 },
        { "127.0.0.1:18081", "127.0.0.1", 18081 },
        { "Feed.Test:80", "feed.test", 80 },
        { "[::1]:9000", "[::1]", 9000 },
        { "[::1]", "[::1]", 80 },
        // What the resolver refuses, or a host with a path, stays whole; the page escapes it as text.
        { "feed.test:99999", "feed.test:99999", 80 },
        { "a b:1", "a b:1", 80 },
        { "feed.test/x", "feed.test/x", 80 },
    };
    for (auto& [feed, host, port] : cases) {
        ServiceHosts hosts;
        hosts.feed = feed;
        EXPECT_EQ(hosts.feedHostAndPort(), std::make_pair(std::string(host), port)) << feed;
    }
    ServiceHosts v6;
    v6.feed = "[::1]";
    EXPECT_EQ(v6.feedUrl(), "ws://[::1]:80");
}
