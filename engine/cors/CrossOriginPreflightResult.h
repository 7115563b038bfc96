#pragma once

#include "CrossOriginAccessCheck.h"

#include <optional>
#include <set>

namespace quillorbit {

// What a passed preflight allows, until it expires.
class CrossOriginPreflightResult {
public:
    // nullopt when the allowed methods or headers cannot be read. nowSeconds is a monotonic clock.
    static std::optional<CrossOriginPreflightResult> parse(const HttpHeaderFields& answerHeaderFields, StoredCredentials, double nowSeconds);

    bool allows(std::string_view method, const HttpHeaderFields& requestHeaderFields, StoredCredentials, std::string& errorText) const;
    double expiry() const { return m_expiry; }

private:
    std::set<std::string> m_methods;
    std::set<std::string> m_headers; // lower-cased
    StoredCredentials m_credentials { StoredCredentials::DoNotAllow };
    double m_expiry { 0 };
};

} // namespace quillorbit
