#pragma once

#include "CrossOriginAccessCheck.h"

#include <map>
#include <optional>
#include <set>

namespace Quillorbit {

std::string crossOriginHeaderValue(const CrossOriginHeaderFields&, std::string_view name);

// "scheme://host[:port]" with the default port left out; "null" for a URL without a host.
std::string originOfUrl(std::string_view url);

// GET, HEAD or POST with only the fields a simple request may carry: no preflight.
bool isSimpleCrossOriginRequest(std::string_view method, const CrossOriginHeaderFields& requestHeaderFields);

// What a passed preflight allows, until it expires.
class CrossOriginPreflightResult {
public:
    // nullopt when the allowed methods or headers cannot be read. nowSeconds is a monotonic clock.
    static std::optional<CrossOriginPreflightResult> parse(const CrossOriginHeaderFields& answerHeaderFields, StoredCredentials, double nowSeconds);

    bool allows(std::string_view method, const CrossOriginHeaderFields& requestHeaderFields, StoredCredentials, std::string& errorText) const;
    double expiry() const { return m_expiry; }

private:
    std::set<std::string> m_methods;
    std::set<std::string> m_headers; // lower-cased
    StoredCredentials m_credentials { StoredCredentials::DoNotAllow };
    double m_expiry { 0 };
};

// Passed preflights by requesting origin and address.
class CrossOriginPreflightCache {
public:
    void add(const std::string& origin, const std::string& url, CrossOriginPreflightResult);
    bool canSkipPreflight(const std::string& origin, const std::string& url, std::string_view method, const CrossOriginHeaderFields&, StoredCredentials,
        double nowSeconds);

private:
    std::map<std::pair<std::string, std::string>, CrossOriginPreflightResult> m_results;
};

} // namespace Quillorbit
