#include "CrossOriginRules.h"

#include <algorithm>
#include <charconv>

namespace Quillorbit {

namespace {

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), asciiLower);
    return result;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool isToken(std::string_view text)
{
    static constexpr std::string_view separators = "()<>@,;:\\\"/[]?={} \t";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c > 0x20 && c < 0x7F && separators.find(c) == std::string_view::npos;
    });
}

// A comma-separated list of tokens; nullopt when an item is not one.
std::optional<std::set<std::string>> parseTokenList(std::string_view text, bool lowerCase)
{
    std::set<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = std::min(text.size(), text.find(',', start));
        std::string_view item = trimmed(text.substr(start, end - start));
        if (!item.empty()) {
            if (!isToken(item))
                return std::nullopt;
            items.insert(lowerCase ? lowered(item) : std::string(item));
        }
        start = end + 1;
    }
    return items;
}

bool isSimpleMethod(std::string_view method)
{
    return method == "GET" || method == "HEAD" || method == "POST";
}

bool isSimpleHeaderField(std::string_view name, std::string_view value)
{
    std::string lowerName = lowered(name);
    if (lowerName == "accept" || lowerName == "accept-language" || lowerName == "content-language" || lowerName == "origin" || lowerName == "referer")
        return true;
    if (lowerName != "content-type")
        return false;
    std::string mediaType = lowered(trimmed(value.substr(0, value.find(';'))));
    return mediaType == "application/x-www-form-urlencoded" || mediaType == "multipart/form-data" || mediaType == "text/plain";
}

} // namespace

std::string crossOriginHeaderValue(const CrossOriginHeaderFields& fields, std::string_view name)
{
    for (auto& [fieldName, value] : fields) {
        if (lowered(fieldName) == lowered(name))
            return value;
    }
    return { };
}

std::string originOfUrl(std::string_view url)
{
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//")
        return "null";
    std::string scheme = lowered(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 3);
    std::string_view authority = rest.substr(0, std::min(rest.size(), rest.find_first_of("/?#")));
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    size_t hostEnd = !authority.empty() && authority[0] == '[' ? authority.find(']') + 1 : authority.rfind(':');
    if (hostEnd != std::string_view::npos && hostEnd < authority.size() && authority[hostEnd] == ':') {
        host = authority.substr(0, hostEnd);
        port = authority.substr(hostEnd + 1);
    }
    if (host.empty() || (scheme != "http" && scheme != "https"))
        return "null";
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443"))
        port = { };
    return scheme + "://" + lowered(host) + (port.empty() ? "" : ":" + std::string(port));
}

bool isSimpleCrossOriginRequest(std::string_view method, const CrossOriginHeaderFields& requestHeaderFields)
{
    return isSimpleMethod(method)
        && std::all_of(requestHeaderFields.begin(), requestHeaderFields.end(), [](auto& field) { return isSimpleHeaderField(field.first, field.second); });
}

std::optional<CrossOriginPreflightResult> CrossOriginPreflightResult::parse(const CrossOriginHeaderFields& answerHeaderFields, StoredCredentials credentials,
    double nowSeconds)
{
    auto methods = parseTokenList(crossOriginHeaderValue(answerHeaderFields, "access-control-allow-methods"), false);
    auto headers = parseTokenList(crossOriginHeaderValue(answerHeaderFields, "access-control-allow-headers"), true);
    if (!methods || !headers)
        return std::nullopt;

    unsigned maxAge = 5;
    std::string maxAgeText = std::string(trimmed(crossOriginHeaderValue(answerHeaderFields, "access-control-max-age")));
    unsigned long long parsed = 0;
    auto [end, error] = std::from_chars(maxAgeText.data(), maxAgeText.data() + maxAgeText.size(), parsed);
    if (!maxAgeText.empty() && error == std::errc() && end == maxAgeText.data() + maxAgeText.size())
        maxAge = parsed > 600 ? 600 : static_cast<unsigned>(parsed);
    else if (error == std::errc::result_out_of_range)
        maxAge = 600;

    CrossOriginPreflightResult result;
    result.m_methods = std::move(*methods);
    result.m_headers = std::move(*headers);
    result.m_credentials = credentials;
    result.m_expiry = nowSeconds + maxAge;
    return result;
}

bool CrossOriginPreflightResult::allows(std::string_view method, const CrossOriginHeaderFields& requestHeaderFields, StoredCredentials credentials,
    std::string& errorText) const
{
    if (credentials == StoredCredentials::Allow && m_credentials == StoredCredentials::DoNotAllow) {
        errorText = "Preflight was made without credentials.";
        return false;
    }
    if (!isSimpleMethod(method) && !m_methods.count(std::string(method))) {
        errorText = "Method " + std::string(method) + " is not allowed by Access-Control-Allow-Methods.";
        return false;
    }
    for (auto& [name, value] : requestHeaderFields) {
        if (!isSimpleHeaderField(name, value) && !m_headers.count(lowered(name))) {
            errorText = "Request header field " + name + " is not allowed by Access-Control-Allow-Headers.";
            return false;
        }
    }
    return true;
}

void CrossOriginPreflightCache::add(const std::string& origin, const std::string& url, CrossOriginPreflightResult result)
{
    m_results.insert_or_assign({ origin, url }, std::move(result));
}

bool CrossOriginPreflightCache::canSkipPreflight(const std::string& origin, const std::string& url, std::string_view method,
    const CrossOriginHeaderFields& requestHeaderFields, StoredCredentials credentials, double nowSeconds)
{
    auto found = m_results.find({ origin, url });
    if (found == m_results.end())
        return false;
    if (found->second.expiry() < nowSeconds) {
        m_results.erase(found);
        return false;
    }
    std::string ignored;
    return found->second.allows(method, requestHeaderFields, credentials, ignored);
}

} // namespace Quillorbit
