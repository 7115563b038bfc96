/*
 * Reads a preflight answer's allowed methods, allowed headers and max age into a result that
 * expires at nowSeconds plus that age, then checks later requests against it. Methods are stored
 * as sent and compared with case, while header names are lower-cased on both sides.
 */
#include "CrossOriginPreflightResult.h"

#include "CrossOriginRules.h"

#include <algorithm>
#include <charconv>

namespace quillorbit {

namespace {

bool isToken(std::string_view text)
{
    // A token is non-empty printable ASCII above space with none of these separators, so
    // "X-Custom" passes and "a b" or "x/y" fail.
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
    // Empty items are skipped, so "GET, ,PUT" gives {GET, PUT}, and a missing field gives an empty
    // set rather than nullopt.
    while (start <= text.size()) {
        size_t end = std::min(text.size(), text.find(',', start));
        std::string_view item = trimmedSpacesAndTabs(text.substr(start, end - start));
        if (!item.empty()) {
            if (!isToken(item))
                return std::nullopt;
            items.insert(lowerCase ? asciiLowercased(item) : std::string(item));
        }
        start = end + 1;
    }
    return items;
}

} // namespace

std::optional<CrossOriginPreflightResult> CrossOriginPreflightResult::parse(const HttpHeaderFields& answerHeaderFields, StoredCredentials credentials,
    double nowSeconds)
{
    auto methods = parseTokenList(headerFieldValue(answerHeaderFields, "access-control-allow-methods"), false);
    auto headers = parseTokenList(headerFieldValue(answerHeaderFields, "access-control-allow-headers"), true);
    if (!methods || !headers)
        return std::nullopt;

    // The default is five seconds when the field is absent or unreadable, e.g. "abc", "30x" or
    // "-1".
    unsigned maxAge = 5;
    std::string maxAgeText = std::string(trimmedSpacesAndTabs(headerFieldValue(answerHeaderFields, "access-control-max-age")));
    unsigned long long parsed = 0;
    auto [end, error] = std::from_chars(maxAgeText.data(), maxAgeText.data() + maxAgeText.size(), parsed);
    // A clean number is capped at 600, so "86400" gives 600; a number too large for unsigned long
    // long also gives 600.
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

bool CrossOriginPreflightResult::allows(std::string_view method, const HttpHeaderFields& requestHeaderFields, StoredCredentials credentials,
    std::string& errorText) const
{
    // A preflight made with credentials also covers requests without them, but not the reverse.
    if (credentials == StoredCredentials::Allow && m_credentials == StoredCredentials::DoNotAllow) {
        errorText = "Preflight was made without credentials.";
        return false;
    }
    if (!isSimpleCrossOriginMethod(method) && !m_methods.count(std::string(method))) {
        errorText = "Method " + std::string(method) + " is not allowed by Access-Control-Allow-Methods.";
        return false;
    }
    // Every field that is not simple must be listed; its name is lower-cased to match m_headers.
    for (auto& [name, value] : requestHeaderFields) {
        if (!isSimpleCrossOriginHeaderField(name, value) && !m_headers.count(asciiLowercased(name))) {
            errorText = "Request header field " + name + " is not allowed by Access-Control-Allow-Headers.";
            return false;
        }
    }
    return true;
}

} // namespace quillorbit
