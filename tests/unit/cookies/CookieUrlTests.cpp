/*
 * Checks parseCookieUrl against a table. Scheme and host come back lowercased, while the path
 * keeps its case and loses port, query and fragment. URLs without an authority give an empty host
 * and the rest as the path. Input that does not parse gives an empty scheme and no path at all.
 */
#include "CookieUrl.h"

#include <gtest/gtest.h>

using namespace quillorbit;

TEST(CookieUrl, HostAndPath)
{
    struct Case {
        const char* url;
        const char* scheme;
        std::u16string host;
        // Compared with std::nullopt below, so a missing path is told apart from an empty one.
        CookieText path;
    };
    const Case cases[] = {
        { "http://example.com", "http", u"example.com", u"/" },
        { "HTTP://Example.COM:8080/A/b?q=1#f", "http", u"example.com", u"/A/b" },
        { "wss://user:pw@feed.example.com/ws", "wss", u"feed.example.com", u"/ws" },
        { "http://[::1]:80/p", "http", u"[::1]", u"/p" },
        { "http://h/a b", "http", u"h", u"/a%20b" }, // as the resolver escapes it
        { "http://h", "http", u"h", u"/" },
        // URLs without a host count as having an empty one.
        { "file:///tmp/x", "file", u"", u"/tmp/x" },
        { "about:blank", "about", u"", u"blank" },
        { "data:text/plain,hi", "data", u"", u"text/plain,hi" },
        // Without a scheme there is no URL to read.
        { "relative/path?x", "", u"", std::nullopt },
        { "http://a b/", "", u"", std::nullopt },
        { "", "", u"", std::nullopt },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.url);
        CookieUrlParts parts = parseCookieUrl(test.url);
        EXPECT_EQ(parts.scheme, test.scheme);
        EXPECT_EQ(parts.host, test.host);
        EXPECT_EQ(parts.path, test.path);
    }
}
