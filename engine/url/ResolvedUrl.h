#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillorbit {

// Where the parts of a URL's text lie:
// scheme ":" ["//" [user [":" password] "@"] host [":" port]] path ["?" query] ["#" fragment].
struct UrlComponents {
    size_t schemeEnd { 0 };
    bool hasAuthority { false };
    size_t userStart { 0 };
    size_t userEnd { 0 };
    size_t passwordEnd { 0 };
    size_t hostStart { 0 };
    size_t hostEnd { 0 };
    size_t pathStart { 0 };
    size_t pathEnd { 0 };
    bool hasQuery { false };
    size_t queryEnd { 0 };
    bool hasFragment { false };
    // A path that is not a list of segments (javascript:, mailto:, data:); only a fragment resolves against it.
    bool hasOpaquePath { false };
    std::optional<uint16_t> port;
};

// A resolved URL: ASCII text in canonical form (lower-case scheme and host, default port left out,
// dot segments removed, bytes that may not stand in a URL percent-escaped), or the invalid URL.
class ResolvedUrl {
public:
    ResolvedUrl() = default;
    ResolvedUrl(std::string text, const UrlComponents& components)
        : m_string(std::move(text))
        , m_components(components)
        , m_isValid(true)
    {
    }

    bool isValid() const { return m_isValid; }
    // The whole URL; empty when invalid.
    const std::string& string() const { return m_string; }

    std::string_view scheme() const { return part(0, m_components.schemeEnd); }
    bool hasAuthority() const { return m_components.hasAuthority; }
    std::string_view user() const { return part(m_components.userStart, m_components.userEnd); }
    std::string_view password() const;
    // Lower-case; an IPv6 address keeps its brackets.
    std::string_view host() const { return part(m_components.hostStart, m_components.hostEnd); }
    // The port written in the URL; none when it is absent or the scheme's default.
    std::optional<uint16_t> port() const { return m_components.port; }
    // port(), or the scheme's default port (80 for http: and ws:, 443 for https: and wss:); 0 if none.
    uint16_t effectivePort() const;
    std::string_view path() const { return part(m_components.pathStart, m_components.pathEnd); }
    bool hasQuery() const { return m_components.hasQuery; }
    // Without the '?'.
    std::string_view query() const;
    bool hasFragment() const { return m_components.hasFragment; }
    // Without the '#'.
    std::string_view fragment() const;
    // The path with "?" and the query, as an HTTP request line or a WebSocket handshake names it.
    std::string_view pathAndQuery() const { return part(m_components.pathStart, m_components.queryEnd); }
    // The URL without "#" and the fragment, as it goes to the network.
    std::string_view withoutFragment() const { return part(0, m_components.queryEnd); }

    const UrlComponents& components() const { return m_components; }

private:
    std::string_view part(size_t start, size_t end) const { return std::string_view(m_string).substr(start, end - start); }

    std::string m_string;
    UrlComponents m_components;
    bool m_isValid { false };
};

// The default port of a special scheme given in lower case, or none.
std::optional<uint16_t> defaultPortForScheme(std::string_view scheme);

} // namespace quillorbit
