#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace quillorbit {

// The service's three hosts, each "host[:port]", formed from one domain setting; each can be overridden
// for development by QUILLORBIT_WEB_HOST, QUILLORBIT_FEED_HOST and QUILLORBIT_STATIC_HOST.
struct ServiceHosts {
    std::string web;
    std::string feed;
    std::string staticHost;

    // "http://<web>"
    std::string webOrigin() const { return "http://" + web; }
    // The feed host without its port, and the port: the one "host:port" (or "[v6]:port") names, else 80.
    // A feed setting the URL resolver refuses is taken whole as the host.
    std::pair<std::string, uint16_t> feedHostAndPort() const;
    // The feed URL names its port explicitly and has no path.
    std::string feedUrl() const;
    // "http://<static>/clients/<version>/monitor.html"
    std::string displayPageUrl(const std::string& version) const;
};

using EnvironmentLookup = std::function<const char*(const char*)>;

ServiceHosts serviceHostsFromEnvironment(const EnvironmentLookup&);

} // namespace quillorbit
