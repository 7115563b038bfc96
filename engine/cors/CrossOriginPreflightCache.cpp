/*
 * Stores passed preflights keyed by origin and URL, and answers from them whether a new request
 * can go without a preflight.
 */
#include "CrossOriginPreflightCache.h"

namespace quillorbit {

void CrossOriginPreflightCache::add(const std::string& origin, const std::string& url, CrossOriginPreflightResult result)
{
    // A newer preflight for the same pair replaces the older one.
    m_results.insert_or_assign({ origin, url }, std::move(result));
}

bool CrossOriginPreflightCache::canSkipPreflight(const std::string& origin, const std::string& url, std::string_view method,
    const HttpHeaderFields& requestHeaderFields, StoredCredentials credentials, double nowSeconds)
{
    auto found = m_results.find({ origin, url });
    if (found == m_results.end())
        return false;
    // Expired entries are removed only here, when they are looked up; an entry whose expiry equals
    // nowSeconds still counts.
    if (found->second.expiry() < nowSeconds) {
        m_results.erase(found);
        return false;
    }
    std::string ignored;
    return found->second.allows(method, requestHeaderFields, credentials, ignored);
}

} // namespace quillorbit
