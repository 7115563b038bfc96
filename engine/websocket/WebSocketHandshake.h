#pragma once

#include "WebSocketUrl.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillorbit {

// The client's opening handshake of RFC 6455: the request, and the check of the server's answer.
class WebSocketHandshake {
public:
    enum class Result { Incomplete, Accepted, Failed };

    // origin and cookieHeader may be empty: the request then goes without that header. A cookie header that
    // holds a control character is left out too.
    WebSocketHandshake(const WebSocketUrl&, std::string origin, std::string cookieHeader, std::string key);

    // 16 random bytes in base64.
    static std::string generateKey();
    // base64 of the SHA-1 of the key and the protocol's GUID.
    static std::string acceptForKey(std::string_view key);

    std::string clientRequest() const;

    // Takes bytes of the answer until its header block is complete, then checks it. After Accepted the
    // bytes that followed the header block are in remainder().
    Result readServerResponse(std::string_view bytes);

    const std::string& remainder() const { return m_remainder; }
    const std::vector<std::string>& setCookieValues() const { return m_setCookieValues; }
    const std::string& failureReason() const { return m_failureReason; }

private:
    Result fail(std::string reason);
    Result checkResponse(std::string_view headerBlock);

    WebSocketUrl m_url;
    std::string m_origin;
    std::string m_cookieHeader;
    std::string m_key;
    std::string m_response;
    std::string m_remainder;
    std::vector<std::string> m_setCookieValues;
    std::string m_failureReason;
    Result m_result { Result::Incomplete };
};

} // namespace quillorbit
