/*
 * Reads the parts of a resolved URL through the offsets in its UrlComponents, and gives the
 * default port of the schemes that have one.
 */
#include "ResolvedUrl.h"

namespace quillorbit {

std::optional<uint16_t> defaultPortForScheme(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

std::string_view ResolvedUrl::password() const
{
    // Equal ends mean no password was written; otherwise it starts one past userEnd, skipping the
    // ':', so "u:p@h" gives "p".
    if (m_components.passwordEnd == m_components.userEnd)
        return { };
    return part(m_components.userEnd + 1, m_components.passwordEnd);
}

uint16_t ResolvedUrl::effectivePort() const
{
    if (m_components.port)
        return *m_components.port;
    // An http: URL without a written port gives 80, and a mailto: URL gives 0.
    return defaultPortForScheme(scheme()).value_or(0);
}

std::string_view ResolvedUrl::query() const
{
    if (!m_components.hasQuery)
        return { };
    return part(m_components.pathEnd + 1, m_components.queryEnd);
}

std::string_view ResolvedUrl::fragment() const
{
    if (!m_components.hasFragment)
        return { };
    return part(m_components.queryEnd + 1, m_string.size());
}

} // namespace quillorbit
