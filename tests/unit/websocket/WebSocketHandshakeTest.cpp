#include "WebSocketHandshake.h"

#include <gtest/gtest.h>

using namespace quillorbit;

namespace {

// The key and accept value of RFC 6455, section 1.3.
constexpr const char* sampleKey = "dGhlIHNhbXBsZSBub25jZQ==";
constexpr const char* sampleAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

WebSocketHandshake makeHandshake(const char* url = "ws://feed.example.com:8080/live?room=1", std::string cookies = { })
{
    return WebSocketHandshake(*parseWebSocketUrl(url), "file://", std::move(cookies), sampleKey);
}

std::string upgradeAnswer(const std::string& extraHeaders = { })
{
    return std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ")
        + sampleAccept + "\r\n" + extraHeaders + "\r\n";
}

} // namespace

TEST(WebSocketHandshake, AcceptValueAndKey)
{
    EXPECT_EQ(WebSocketHandshake::acceptForKey(sampleKey), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    std::string key = WebSocketHandshake::generateKey();
    EXPECT_EQ(key.size(), 24u);
    EXPECT_NE(key, WebSocketHandshake::generateKey());
}

TEST(WebSocketHandshake, RequestCarriesTheVersionKeyAndCookiesOnlyWhenThereAreSome)
{
    EXPECT_EQ(makeHandshake("ws://feed.example.com:8080/live?room=1", "a=1; b=2").clientRequest(),
        "GET /live?room=1 HTTP/1.1\r\n"
        "Host: feed.example.com:8080\r\n"
        "Upgrade: websocket\r\n"
        "Connection: Upgrade\r\n"
        "Origin: file://\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n"
        "Cookie: a=1; b=2\r\n"
        "\r\n");
    std::string withoutCookies = makeHandshake("ws://feed.example.com:80").clientRequest();
    EXPECT_EQ(withoutCookies.find("Cookie:"), std::string::npos);
    EXPECT_NE(withoutCookies.find("GET / HTTP/1.1\r\nHost: feed.example.com\r\n"), std::string::npos);

    // A cookie text that would break the header line out is never written.
    for (const char* hostile : { "a=1\r\nX-Injected: 1", "a=1\nX-Injected: 1", "a=\r1", "a=\x01", "a=\x7f" }) {
        std::string request = makeHandshake("ws://feed.example.com/", hostile).clientRequest();
        EXPECT_EQ(request.find("Cookie:"), std::string::npos) << request;
        EXPECT_EQ(request.find("X-Injected"), std::string::npos) << request;
    }
}

TEST(WebSocketHandshake, ChecksTheAnswer)
{
    struct Case {
        const char* label;
        std::string answer;
        WebSocketHandshake::Result result;
    } cases[] = {
        { "upgrade", upgradeAnswer(), WebSocketHandshake::Result::Accepted },
        { "header names and values in any case",
            "HTTP/1.1 101 OK\r\nupgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\nsec-websocket-accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
            WebSocketHandshake::Result::Accepted },
        { "not 101", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", WebSocketHandshake::Result::Failed },
        { "1010 is not 101", "HTTP/1.1 1010 Odd\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
            WebSocketHandshake::Result::Failed },
        { "wrong accept", "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
            WebSocketHandshake::Result::Failed },
        { "no accept", "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", WebSocketHandshake::Result::Failed },
        { "two accepts", upgradeAnswer(std::string("Sec-WebSocket-Accept: ") + sampleAccept + "\r\n"), WebSocketHandshake::Result::Failed },
        { "no upgrade", "HTTP/1.1 101 OK\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
            WebSocketHandshake::Result::Failed },
        { "no connection", "HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
            WebSocketHandshake::Result::Failed },
        { "an extension nobody asked for", upgradeAnswer("Sec-WebSocket-Extensions: permessage-deflate\r\n"),
            WebSocketHandshake::Result::Failed },
        { "a subprotocol nobody asked for", upgradeAnswer("Sec-WebSocket-Protocol: chat\r\n"), WebSocketHandshake::Result::Failed },
        { "not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", WebSocketHandshake::Result::Failed },
        { "header block not ended", upgradeAnswer().substr(0, 60), WebSocketHandshake::Result::Incomplete },
        { "endless header block", "HTTP/1.1 101 OK\r\nX: " + std::string(70000, 'x'), WebSocketHandshake::Result::Failed },
    };
    for (auto& test : cases) {
        auto handshake = makeHandshake();
        EXPECT_EQ(handshake.readServerResponse(test.answer), test.result) << test.label;
    }
}

TEST(WebSocketHandshake, AnswerSplitAnywhereKeepsTheFramesThatFollowAndTheCookies)
{
    std::string answer = upgradeAnswer("Set-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\n") + "\x81\x02hi";
    size_t headerEnd = answer.find("\r\n\r\n") + 4;
    for (size_t split = 0; split <= answer.size(); ++split) {
        auto handshake = makeHandshake();
        auto first = handshake.readServerResponse(std::string_view(answer).substr(0, split));
        auto result = first == WebSocketHandshake::Result::Incomplete ? handshake.readServerResponse(std::string_view(answer).substr(split)) : first;
        ASSERT_EQ(result, WebSocketHandshake::Result::Accepted) << "split at " << split;
        EXPECT_EQ(first == WebSocketHandshake::Result::Accepted, split >= headerEnd) << "split at " << split;
        if (split >= headerEnd)
            EXPECT_EQ(handshake.remainder(), answer.substr(headerEnd, split - headerEnd)) << "split at " << split;
        else
            EXPECT_EQ(handshake.remainder(), "\x81\x02hi") << "split at " << split;
        EXPECT_EQ(handshake.setCookieValues(), (std::vector<std::string> { "a=1; Path=/", "b=2" }));
    }
}
