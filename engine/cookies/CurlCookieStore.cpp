/*
 * Bridges libcurl's cookie store and the engine. It reads a store as CURLINFO_COOKIELIST lines in
 * the cookie-file layout and writes or expires cookies by passing such lines to
 * CURLOPT_COOKIELIST. A Set-Cookie line is parsed by feeding it to a scratch easy handle and
 * reading its single cookie back; parseSetCookieLine settles domain, Secure and path itself,
 * because that handle has no request. addCookieLineToTransfer writes the result with storeLine and
 * reads it back from the transfer's store. Listed cookies are chained through next, and the chain
 * is freed iteratively.
 */
#include "CurlCookieStore.h"

#include "AsciiText.h"
#include "CookieText.h"

#include <curl/curl.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace quillorbit {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

constexpr std::string_view httpOnlyPrefix = "#HttpOnly_";

bool isIpAddress(std::string_view host)
{
    if (!host.empty() && host.front() == '[')
        return true;
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

struct CookieLineAttributes {
    std::optional<std::string> domain;
    bool hasPath { false };
    bool secure { false };
    // The line without its Domain and Secure attributes, for libcurl's parser on a private store: a
    // cookie there needs a domain, and Secure is taken only from a secure request.
    std::string parserLine;
};

CookieLineAttributes readAttributes(std::string_view line)
{
    CookieLineAttributes attributes;
    size_t start = 0;
    bool first = true;
    // Using <= lets an empty part after a trailing ';' still be visited. For "a=b; Domain=x.com;
    // Path=/p", the result is domain "x.com", hasPath true and parserLine "a=b; Path=/p", with
    // each kept part's spacing unchanged.
    while (start <= line.size()) {
        // For the last part find gives npos, and min clips it to the line's end.
        size_t end = std::min(line.size(), line.find(';', start));
        std::string_view part = line.substr(start, end - start);
        std::string_view trimmed = trimmedSpacesAndTabs(part);
        size_t equals = trimmed.find('=');
        std::string_view name = trimmedSpacesAndTabs(trimmed.substr(0, equals));
        std::string_view value = equals == std::string_view::npos ? std::string_view() : trimmedSpacesAndTabs(trimmed.substr(equals + 1));
        bool keep = true;
        // The first part is the name=value pair and is never read as an attribute.
        if (!first) {
            if (equalsIgnoringAsciiCase(name, "domain")) {
                if (!value.empty())
                    attributes.domain = std::string(value);
                // A Domain attribute is always removed from parserLine, even with an empty value,
                // which is then not recorded.
                keep = false;
            }
            else if (equalsIgnoringAsciiCase(name, "path") && !value.empty() && value.front() == '/')
                attributes.hasPath = true;
            else if (equalsIgnoringAsciiCase(name, "secure")) {
                attributes.secure = true;
                keep = false;
            }
        }
        if (keep) {
            if (!first)
                attributes.parserLine.push_back(';');
            attributes.parserLine.append(part);
        }
        first = false;
        // After the last part, end equals the size, so start goes past it and the loop ends.
        start = end + 1;
    }
    return attributes;
}

// The domain a Set-Cookie domain attribute settles on for this host, or nullopt when the host may not set
// it: the attribute must name the host or a domain the host belongs to, and must hold a dot.
std::optional<std::string> acceptedDomain(std::string_view attribute, std::string_view host)
{
    if (!attribute.empty() && attribute.front() == '.')
        attribute.remove_prefix(1);
    std::string domain = asciiLowercased(attribute);
    std::string lowerHost = asciiLowercased(host);
    if (domain.empty())
        return std::nullopt;
    if (domain == lowerHost)
        return domain;
    // An equal host was accepted above. An IP host may not take any wider domain, and a dotless
    // domain other than "localhost" is refused.
    if (isIpAddress(lowerHost) || (domain.find('.') == std::string::npos && domain != "localhost"))
        return std::nullopt;
    if (lowerHost.size() > domain.size() && lowerHost.compare(lowerHost.size() - domain.size(), domain.size(), domain) == 0
        && lowerHost[lowerHost.size() - domain.size() - 1] == '.')
        return domain;
    return std::nullopt;
}

std::string defaultCookiePath(std::string_view requestPath)
{
    // The query is cut first: "/a/b/c?x" gives "/a/b/", and a path without any slash gives "/".
    requestPath = requestPath.substr(0, requestPath.find('?'));
    size_t slash = requestPath.rfind('/');
    if (slash == std::string_view::npos)
        return "/";
    return std::string(requestPath.substr(0, slash + 1));
}

std::vector<StoreCookie> cookieList(CURL* handle, bool includeExpired = false)
{
    std::vector<StoreCookie> cookies;
    curl_slist* raw = nullptr;
    // The list libcurl gives belongs to the caller; Slist frees it on every return.
    if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &raw) != CURLE_OK)
        return cookies;
    Slist list(raw);
    // libcurl lists an expired cookie until its next purge, but never sends it again.
    for (curl_slist* item = list.get(); item; item = item->next) {
        auto cookie = parseCookieListLine(item->data);
        if (cookie && (includeExpired || !cookie->hasExpired()))
            cookies.push_back(std::move(*cookie));
    }
    return cookies;
}

} // namespace

StoreCookie::~StoreCookie()
{
    // Unlink iteratively so that a long store does not recurse once per cookie.
    auto link = std::move(next);
    while (link)
        link = std::move(link->next);
}

std::optional<StoreCookie> parseCookieListLine(std::string_view line)
{
    StoreCookie cookie;
    // The HttpOnly marker is stripped before the fields are split; any other '#' line is a
    // comment.
    if (line.substr(0, httpOnlyPrefix.size()) == httpOnlyPrefix) {
        cookie.httpOnly = true;
        line.remove_prefix(httpOnlyPrefix.size());
    } else if (!line.empty() && line.front() == '#')
        return std::nullopt;

    std::vector<std::string_view> fields;
    size_t start = 0;
    // At most six tab-separated fields are split off, and the rest is the value.
    while (fields.size() < 6) {
        size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos)
            break;
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    if (fields.size() < 6)
        return std::nullopt;
    // The seventh field, the value, runs to the end of the line; a store without a value prints none.
    std::string_view value = line.substr(start);
    // A tab after the sixth field means extra fields, so the line is refused.
    if (fields.size() == 6 && value.find('\t') != std::string_view::npos)
        return std::nullopt;

    if (fields[0] != "unknown")
        cookie.domain = std::string(fields[0]);
    // The second field tells whether subdomains are included; anything but "TRUE" makes the cookie
    // host-only.
    cookie.hostOnly = fields[1] != "TRUE";
    cookie.path = std::string(fields[2]);
    cookie.secure = fields[3] == "TRUE";
    // An expiry of 0 marks a session cookie, which hasExpired never counts as expired.
    cookie.expires = std::strtoll(std::string(fields[4]).c_str(), nullptr, 10);
    cookie.name = std::string(fields[5]);
    cookie.value = std::string(value);
    return cookie;
}

std::unique_ptr<StoreCookie> firstTransferCookie(CURL* transfer)
{
    std::unique_ptr<StoreCookie> first;
    StoreCookie* last = nullptr;
    // cookieList leaves expired cookies out, so the chain holds only live ones.
    for (auto& cookie : cookieList(transfer)) {
        auto link = std::make_unique<StoreCookie>(std::move(cookie));
        StoreCookie* raw = link.get();
        if (last)
            last->next = std::move(link);
        else
            first = std::move(link);
        // The raw pointer is taken before the move, because link is empty afterwards.
        last = raw;
    }
    return first;
}

std::optional<StoreCookie> parseSetCookieLine(std::string_view line, std::string_view host, std::string_view path, bool secureOrigin)
{
    // The whole line is checked before any parsing, so a control character in any attribute
    // refuses it.
    if (holdsControlCharacter(line))
        return std::nullopt;

    CookieLineAttributes attributes = readAttributes(line);
    std::optional<std::string> domain;
    // An absent Domain attribute makes the cookie host-only; a present one must be accepted or the
    // cookie is refused.
    if (attributes.domain) {
        domain = acceptedDomain(*attributes.domain, host);
        if (!domain)
            return std::nullopt;
    }
    if (attributes.secure && !secureOrigin)
        return std::nullopt;

    // libcurl's parser on a private, empty store: it checks the name, value, expiry and the rest.
    EasyHandle scratch(curl_easy_init());
    if (!scratch)
        return std::nullopt;
    // The placeholder domain lets libcurl take the line without a request; it is overwritten
    // below. includeExpired keeps a deleting line's cookie in the result.
    std::string header = "Set-Cookie: " + attributes.parserLine + "; domain=cookie.invalid";
    curl_easy_setopt(scratch.get(), CURLOPT_COOKIELIST, header.c_str());
    std::vector<StoreCookie> parsed = cookieList(scratch.get(), true);
    // Anything other than exactly one parsed cookie is a refusal.
    if (parsed.size() != 1)
        return std::nullopt;
    StoreCookie cookie = std::move(parsed.front());
    cookie.secure = attributes.secure;
    cookie.hostOnly = !domain;
    // A domain cookie is stored as ".example.com"; a host-only cookie takes the host as given,
    // which may be empty.
    cookie.domain = domain ? "." + *domain : std::string(host);
    // Without a Path attribute starting with '/', the path comes from the request path.
    if (!attributes.hasPath)
        cookie.path = defaultCookiePath(path);
    if (holdsControlCharacter(cookie.name) || holdsControlCharacter(cookie.value) || holdsControlCharacter(*cookie.path))
        return std::nullopt;
    return cookie;
}

bool StoreCookie::hasExpired() const
{
    // Compared with the current time in whole seconds; 0 never expires.
    return expires && expires <= static_cast<long long>(std::time(nullptr));
}

static std::string storeLine(const StoreCookie& cookie, long long expires)
{
    // Writes the cookie-file layout. A host-only cookie gets "FALSE" in the include-subdomains
    // field, and an absent path is written as "/".
    return (cookie.httpOnly ? std::string(httpOnlyPrefix) : std::string()) + cookie.domain.value_or("") + '\t'
        + (cookie.hostOnly ? "FALSE" : "TRUE") + '\t' + cookie.path.value_or("/") + '\t' + (cookie.secure ? "TRUE" : "FALSE") + '\t'
        + std::to_string(expires) + '\t' + cookie.name + '\t' + cookie.value;
}

bool removeCookieFromTransfer(CURL* transfer, const StoreCookie& cookie)
{
    if (!transfer || !cookie.domain || cookie.domain->empty())
        return false;
    // An expiry of second 1 lies in the past, so the store replaces the key with an expired
    // cookie.
    return curl_easy_setopt(transfer, CURLOPT_COOKIELIST, storeLine(cookie, 1).c_str()) == CURLE_OK;
}

std::optional<StoreCookie> addCookieLineToTransfer(CURL* transfer, std::string_view line, std::string_view host, std::string_view path)
{
    if (!transfer)
        return std::nullopt;
    bool secureRequest = false;
    // The request counts as secure only when the transfer's effective URL begins with "https:".
    if (char* effectiveUrl = nullptr; curl_easy_getinfo(transfer, CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK && effectiveUrl)
        secureRequest = std::string_view(effectiveUrl).substr(0, 6) == "https:";
    std::optional<StoreCookie> cookie = parseSetCookieLine(line, host, path, secureRequest);
    // The store's cookies all have a domain.
    if (!cookie || cookie->domain->empty())
        return std::nullopt;

    // An expired cookie still goes in, since it replaces its key there: that is how a server deletes one.
    if (curl_easy_setopt(transfer, CURLOPT_COOKIELIST, storeLine(*cookie, cookie->expires).c_str()) != CURLE_OK)
        return std::nullopt;

    // The result is read back from the store by key. An expired cookie is not listed, so a
    // deleting line gives nullopt here.
    for (auto& stored : cookieList(transfer)) {
        if (stored.name == cookie->name && stored.domain == cookie->domain && stored.path == cookie->path)
            return std::move(stored);
    }
    return std::nullopt;
}

} // namespace quillorbit
