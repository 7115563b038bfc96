/*
 * Decides whether an answer's Access-Control-Allow-Origin and Access-Control-Allow-Credentials
 * fields admit the requesting origin, writing the reason to errorText when they do not.
 */
#include "CrossOriginAccessCheck.h"

#include "CrossOriginRules.h"

namespace quillorbit {

bool crossOriginAccessCheck(const HttpHeaderFields& answerHeaderFields, StoredCredentials credentials, std::string_view requestingOrigin,
    std::string& errorText, CrossOriginCheckPolicy policy)
{
    if (policy == CrossOriginCheckPolicy::PassEveryAnswer)
        return true;

    std::string allowedOrigin = headerFieldValue(answerHeaderFields, "access-control-allow-origin");
    // A wildcard passes only when credentials are not allowed; with credentials it falls through
    // to the exact comparison below.
    if (allowedOrigin == "*" && credentials == StoredCredentials::DoNotAllow)
        return true;
    // The comparison is exact and case-sensitive, and a missing field reads as empty.
    if (allowedOrigin != requestingOrigin) {
        errorText = "Origin " + std::string(requestingOrigin) + " is not allowed by Access-Control-Allow-Origin.";
        return false;
    }
    if (credentials == StoredCredentials::Allow && headerFieldValue(answerHeaderFields, "access-control-allow-credentials") != "true") {
        errorText = "Credentials flag is true, but Access-Control-Allow-Credentials is not \"true\".";
        return false;
    }
    return true;
}

} // namespace quillorbit
