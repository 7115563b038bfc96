#include "WebSocketUrl.h"

#include <gtest/gtest.h>

using namespace quillorbit;

TEST(WebSocketUrl, ParsesTheConnectionsParts)
{
    struct Case {
        const char* url;
        bool secure;
        const char* host;
        uint16_t effectivePort;
        const char* resource;
        const char* hostHeader;
        const char* httpUrl;
    } cases[] = {
        { "ws://feed.example.com", false, "feed.example.com", 80, "/", "feed.example.com", "http://feed.example.com/" },
        { "ws://feed.example.com:80", false, "feed.example.com", 80, "/", "feed.example.com", "http://feed.example.com/" },
        { "ws://feed.example.com:8080/live?room=1", false, "feed.example.com", 8080, "/live?room=1", "feed.example.com:8080",
            "http://feed.example.com:8080/live?room=1" },
        { "ws://feed.example.com:0/", false, "feed.example.com", 80, "/", "feed.example.com", "http://feed.example.com/" },
        { "WSS://Feed.Example.COM/a", true, "feed.example.com", 443, "/a", "feed.example.com", "https://feed.example.com/a" },
        { "wss://feed.example.com:8443", true, "feed.example.com", 8443, "/", "feed.example.com:8443", "https://feed.example.com:8443/" },
        { "ws://127.0.0.1:9000?x", false, "127.0.0.1", 9000, "/?x", "127.0.0.1:9000", "http://127.0.0.1:9000/?x" },
        { "ws://user:secret@host/", false, "host", 80, "/", "host", "http://host/" },
        { "ws://[::1]:81/", false, "::1", 81, "/", "[::1]:81", "http://[::1]:81/" },
        { "ws://host:/", false, "host", 80, "/", "host", "http://host/" },
    };
    for (auto& test : cases) {
        auto url = parseWebSocketUrl(test.url);
        ASSERT_TRUE(url) << test.url;
        EXPECT_EQ(url->secure, test.secure) << test.url;
        EXPECT_EQ(url->host, test.host) << test.url;
        EXPECT_EQ(url->effectivePort(), test.effectivePort) << test.url;
        EXPECT_EQ(url->resource, test.resource) << test.url;
        EXPECT_EQ(url->hostHeader(), test.hostHeader) << test.url;
        EXPECT_EQ(url->httpUrl(), test.httpUrl) << test.url;
    }
}

TEST(WebSocketUrl, RefusesWhatIsNoWebSocketUrl)
{
    for (const char* url : { "", "http://host/", "ws:host", "ws://", "ws:///path", "ws://host/#top", "ws://fe%65d.example/", "ws://host:65536/",
             "ws://host:8o/", "ws://[::1/", "wss://:443/" })
        EXPECT_FALSE(parseWebSocketUrl(url)) << url;
}
