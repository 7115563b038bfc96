/*
 * Holds at most one passed preflight for each pair of requesting origin and URL, in a map keyed by
 * that pair; canSkipPreflight is not const because it erases expired entries.
 */
#pragma once

#include "CrossOriginPreflightResult.h"

#include <map>

namespace quillorbit {

// Passed preflights by requesting origin and address.
class CrossOriginPreflightCache {
public:
    void add(const std::string& origin, const std::string& url, CrossOriginPreflightResult);
    bool canSkipPreflight(const std::string& origin, const std::string& url, std::string_view method, const HttpHeaderFields&, StoredCredentials,
        double nowSeconds);

private:
    std::map<std::pair<std::string, std::string>, CrossOriginPreflightResult> m_results;
};

} // namespace quillorbit
