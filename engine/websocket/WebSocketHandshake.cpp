/*
 * Builds the opening request of a WebSocket client and checks the server's answer. The channel
 * creates one handshake with a key from generateKey and sends clientRequest. It then passes each
 * chunk it reads to readServerResponse until the answer is Accepted or Failed, after which the
 * result stays fixed. The remainder and the Set-Cookie values gathered by checkResponse are read
 * out afterwards. An accepted answer has status 101, Upgrade: websocket, an upgrade token in
 * Connection, exactly one Sec-WebSocket-Accept matching the key, and no extension or subprotocol.
 */
#include "WebSocketHandshake.h"

#include "AsciiText.h"

#include <algorithm>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace quillorbit {

namespace {

// An answer whose header block does not end within this many bytes fails.
constexpr size_t maximumHeaderBlockLength = 64 * 1024;

std::string base64(const unsigned char* data, size_t length)
{
    // Four characters for each started group of three bytes; for example, 16 bytes give 24
    // characters and 20 bytes give 28.
    std::string result(4 * ((length + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(result.data()), data, static_cast<int>(length));
    result.resize(written);
    return result;
}

// Whether a comma-separated header value holds the token, letter case ignored.
bool headerHasToken(std::string_view value, std::string_view token)
{
    // Example: in "keep-alive, Upgrade" the second piece, trimmed and lowercased, is "upgrade" and
    // matches.
    std::string wanted = asciiLowercased(token);
    while (!value.empty()) {
        size_t comma = value.find(',');
        if (asciiLowercased(trimmedSpacesAndTabs(value.substr(0, comma))) == wanted)
            return true;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// A header value must not hold a control character: a CR or LF would end the header line early.
bool isSafeHeaderValue(std::string_view value)
{
    return std::none_of(value.begin(), value.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

} // namespace

WebSocketHandshake::WebSocketHandshake(const WebSocketUrl& url, std::string origin, std::string cookieHeader, std::string key)
    : m_url(url)
    , m_origin(std::move(origin))
    , m_cookieHeader(std::move(cookieHeader))
    , m_key(std::move(key))
{
}

std::string WebSocketHandshake::generateKey()
{
    unsigned char nonce[16];
    if (RAND_bytes(nonce, sizeof(nonce)) != 1)
        return { };
    return base64(nonce, sizeof(nonce));
}

std::string WebSocketHandshake::acceptForKey(std::string_view key)
{
    // The key with the fixed suffix appended, hashed with SHA-1 and base64-coded into 28
    // characters.
    std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return base64(digest, sizeof(digest));
}

std::string WebSocketHandshake::clientRequest() const
{
    std::string request = "GET " + m_url.resource + " HTTP/1.1\r\n";
    request += "Host: " + m_url.hostHeader() + "\r\n";
    request += "Upgrade: websocket\r\n";
    request += "Connection: Upgrade\r\n";
    if (!m_origin.empty())
        request += "Origin: " + m_origin + "\r\n";
    request += "Sec-WebSocket-Key: " + m_key + "\r\n";
    request += "Sec-WebSocket-Version: 13\r\n";
    // A cookie value with a control character is left out entirely rather than cut.
    if (!m_cookieHeader.empty() && isSafeHeaderValue(m_cookieHeader))
        request += "Cookie: " + m_cookieHeader + "\r\n";
    request += "\r\n";
    return request;
}

WebSocketHandshake::Result WebSocketHandshake::fail(std::string reason)
{
    m_failureReason = std::move(reason);
    m_result = Result::Failed;
    return m_result;
}

WebSocketHandshake::Result WebSocketHandshake::readServerResponse(std::string_view bytes)
{
    // Once decided, later calls return the same result and ignore their bytes.
    if (m_result != Result::Incomplete)
        return m_result;
    // Searching from three bytes back finds a terminator split across chunks, such as "\r\n\r"
    // followed by "\n", without rescanning the whole buffer.
    size_t searchFrom = m_response.size() >= 3 ? m_response.size() - 3 : 0;
    m_response.append(bytes);
    size_t end = m_response.find("\r\n\r\n", searchFrom);
    if (end == std::string::npos) {
        if (m_response.size() > maximumHeaderBlockLength)
            return fail("The handshake's answer has too long a header block");
        return Result::Incomplete;
    }
    // The block up to and including the terminator must fit the limit; bytes after it do not
    // count.
    if (end + 4 > maximumHeaderBlockLength)
        return fail("The handshake's answer has too long a header block");
    m_remainder = m_response.substr(end + 4);
    // The block keeps the last header line's CRLF, so every line ends the same way.
    m_result = checkResponse(std::string_view(m_response).substr(0, end + 2));
    return m_result;
}

WebSocketHandshake::Result WebSocketHandshake::checkResponse(std::string_view block)
{
    size_t lineEnd = block.find("\r\n");
    std::string_view statusLine = block.substr(0, lineEnd);
    block.remove_prefix(lineEnd + 2);
    // "HTTP/1.1 101 Switching Protocols": the version, then exactly the status code 101.
    if (statusLine.substr(0, 5) != "HTTP/" || statusLine.find(' ') == std::string_view::npos)
        return fail("The handshake's answer has no status line");
    std::string_view status = statusLine.substr(statusLine.find(' ') + 1);
    // Example: "HTTP/1.1 101" and "HTTP/1.1 101 Switching Protocols" pass, while "HTTP/1.1 1010"
    // fails.
    if (status.substr(0, 3) != "101" || (status.size() > 3 && status[3] != ' '))
        return fail("The handshake's answer has status " + std::string(status.substr(0, 3)));

    bool upgradeSeen = false;
    bool connectionSeen = false;
    std::string accept;
    int acceptCount = 0;
    while (!block.empty()) {
        lineEnd = block.find("\r\n");
        std::string_view line = block.substr(0, lineEnd);
        block.remove_prefix(lineEnd == std::string_view::npos ? block.size() : lineEnd + 2);
        size_t colon = line.find(':');
        // A line without a colon, or with an empty name, fails the whole answer.
        if (colon == std::string_view::npos || !colon)
            return fail("The handshake's answer has a malformed header line");
        std::string name = asciiLowercased(line.substr(0, colon));
        std::string_view value = trimmedSpacesAndTabs(line.substr(colon + 1));
        // A later Upgrade header overrides an earlier one, while any Connection header holding the
        // token is enough.
        if (name == "upgrade")
            upgradeSeen = asciiLowercased(value) == "websocket";
        else if (name == "connection")
            connectionSeen = connectionSeen || headerHasToken(value, "upgrade");
        else if (name == "sec-websocket-accept") {
            accept = std::string(value);
            // Counted so that a repeated Accept header fails even when one copy is right.
            acceptCount++;
        } else if (name == "sec-websocket-extensions" && !value.empty())
            return fail("The server chose an extension that was not asked for");
        else if (name == "sec-websocket-protocol" && !value.empty())
            return fail("The server chose a subprotocol that was not asked for");
        else if (name == "set-cookie" && !value.empty())
            m_setCookieValues.emplace_back(value);
    }
    if (!upgradeSeen)
        return fail("The handshake's answer does not upgrade to websocket");
    if (!connectionSeen)
        return fail("The handshake's answer has no Connection: Upgrade");
    if (acceptCount != 1 || accept != acceptForKey(m_key))
        return fail("The handshake's answer has a wrong Sec-WebSocket-Accept");
    return Result::Accepted;
}

} // namespace quillorbit
