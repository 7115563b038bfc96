/*
 * Holds the rules for image requests that pass through the program's own scheme. One set of
 * functions builds and reads routed addresses and computes http origins. ImageRouteDecisions keeps
 * each page's marked addresses and observed redirects and uses them to decide each request.
 * mayFollowImageRedirect decides which redirects the fetching side may follow.
 */
#include "ImageRoute.h"

#include "AsciiText.h"

namespace quillorbit {

namespace {

constexpr std::string_view kPrefix = "quillorbit-image:";

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix)
{
    // The size is checked first, so a text shorter than the prefix is never matched.
    return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool isHttpUri(std::string_view uri)
{
    return startsWithIgnoringAsciiCase(uri, "http://") || startsWithIgnoringAsciiCase(uri, "https://");
}

} // namespace

std::string routedImageUri(std::string_view original)
{
    return std::string(kPrefix) + std::string(original);
}

bool isRoutedImageUri(std::string_view uri)
{
    return startsWithIgnoringAsciiCase(uri, kPrefix);
}

std::optional<std::string> originalImageUri(std::string_view routed)
{
    if (!isRoutedImageUri(routed))
        return std::nullopt;
    std::string_view original = routed.substr(kPrefix.size());
    if (!isHttpUri(original))
        return std::nullopt;
    return std::string(original);
}

std::optional<std::string> httpOrigin(std::string_view uri)
{
    size_t schemeEnd = uri.find("://");
    if (schemeEnd == std::string_view::npos || !isHttpUri(uri))
        return std::nullopt;
    size_t authorityEnd = uri.find_first_of("/?#", schemeEnd + 3);
    // The authority runs to the first '/', '?' or '#' after "://", or to the end of the text.
    std::string_view authority = uri.substr(schemeEnd + 3, authorityEnd == std::string_view::npos ? std::string_view::npos : authorityEnd - schemeEnd - 3);
    // Credentials are not part of the origin.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string origin = asciiLowercased(uri.substr(0, schemeEnd + 3)) + asciiLowercased(authority);
    // The default port is the same origin as none.
    if (origin.starts_with("http://") && origin.ends_with(":80"))
        origin.resize(origin.size() - 3);
    else if (origin.starts_with("https://") && origin.ends_with(":443"))
        origin.resize(origin.size() - 4);
    return origin;
}

bool mayFollowImageRedirect(std::string_view fetchMode, std::string_view fetchSite, std::string_view first, std::string_view next)
{
    std::optional<std::string> to = httpOrigin(next);
    if (!to)
        return false;
    // When first has no origin, the comparison fails because to has a value, so only the
    // cross-origin rule below can allow the redirect.
    if (to == httpOrigin(first))
        return true;
    bool otherOrigin = equalsIgnoringAsciiCase(fetchSite, "same-site") || equalsIgnoringAsciiCase(fetchSite, "cross-site");
    return otherOrigin && equalsIgnoringAsciiCase(fetchMode, "no-cors");
}

std::optional<std::string> ImageRouteDecisions::sameOriginChainEnd(const std::string& uri) const
{
    // As many hops as the engine follows.
    constexpr int maximumHops = 20;
    std::optional<std::string> origin = httpOrigin(uri);
    std::string current = uri;
    // Each pass follows at most one redirect: a chain of 20 redirects resolves, while a 21st or a
    // cycle such as a→b→a runs out the loop and gives none.
    for (int hop = 0; hop <= maximumHops; ++hop) {
        auto next = m_redirects.find(current);
        if (next == m_redirects.end())
            return current;
        current = next->second;
        // Every hop is compared with the starting address's origin, not with the previous hop's.
        if (!origin || httpOrigin(current) != origin)
            return std::nullopt;
    }
    return std::nullopt;
}

ImageRouteDecisions::Outcome ImageRouteDecisions::requestWillBeSent(std::string_view uri, bool isImage, std::string_view redirectedFrom)
{
    // Only the program makes routed requests; one that a page asks for itself never reaches it.
    if (isRoutedImageUri(uri))
        return { Decision::Cancel, { } };
    if (!isImage || !isHttpUri(uri))
        return { };
    std::string address(uri);
    // A redirect's next request keeps the engine's path: the engine would refuse it rerouted.
    if (!redirectedFrom.empty()) {
        // The newest redirect from an address replaces the older one, so the chain reflects the
        // latest answers.
        m_redirects.insert_or_assign(std::string(redirectedFrom), address);
        return { };
    }
    bool marked = m_marked.contains(address);
    if (m_mode == Mode::AllImages)
        return marked ? Outcome { } : Outcome { Decision::Route, std::move(address) };
    if (!marked)
        return { };
    std::optional<std::string> target = sameOriginChainEnd(address);
    if (!target)
        return { };
    // Routes to the chain's end, because the engine would refuse a redirect into the program's
    // scheme.
    return { Decision::Route, std::move(*target) };
}

void ImageRouteDecisions::markFailed(std::string_view uri)
{
    // A non-http address is ignored, since the decisions never act on one.
    if (isHttpUri(uri))
        m_marked.insert(std::string(uri));
}

} // namespace quillorbit
