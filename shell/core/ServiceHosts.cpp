/*
 * Builds the service's host names from environment lookups and derives URLs from them.
 * feedHostAndPort parses the feed setting through the URL resolver and falls back to the whole
 * setting on port 80.
 */
#include "ServiceHosts.h"

#include "UrlResolver.h"

namespace quillorbit {

namespace {

std::string lookup(const EnvironmentLookup& environment, const char* name, const std::string& fallback)
{
    const char* value = environment(name);
    // A variable that is unset or set to an empty string counts as absent.
    return value && *value ? value : fallback;
}

} // namespace

std::pair<std::string, uint16_t> ServiceHosts::feedHostAndPort() const
{
    // The feed is on port 80 unless the host names another.
    ResolvedUrl resolved = resolveAbsoluteUrl("ws://" + feed);
    // A feed setting the resolver rejects, or one carrying a path, query or fragment, is used
    // whole as the host: "feed.local/x" gives ("feed.local/x", 80).
    if (!resolved.isValid() || resolved.host().empty() || resolved.path() != "/" || resolved.hasQuery() || resolved.hasFragment())
        return { feed, 80 };
    return { std::string(resolved.host()), resolved.effectivePort() };
}

std::string ServiceHosts::feedUrl() const
{
    auto [host, port] = feedHostAndPort();
    return "ws://" + host + ":" + std::to_string(port);
}

std::string ServiceHosts::displayPageUrl(const std::string& version) const
{
    return "http://" + staticHost + "/clients/" + version + "/monitor.html";
}

ServiceHosts serviceHostsFromEnvironment(const EnvironmentLookup& environment)
{
    std::string domain = lookup(environment, "QUILLORBIT_DOMAIN", QUILLORBIT_SERVICE_DOMAIN);
    ServiceHosts hosts;
    hosts.web = lookup(environment, "QUILLORBIT_WEB_HOST", domain);
    hosts.feed = lookup(environment, "QUILLORBIT_FEED_HOST", domain);
    hosts.staticHost = lookup(environment, "QUILLORBIT_STATIC_HOST", domain);
    return hosts;
}

} // namespace quillorbit
