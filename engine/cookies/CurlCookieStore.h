#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef void CURL;

namespace quillorbit {

// One cookie of libcurl's store, texts as the store's bytes. Domain and path may be absent.
struct StoreCookie {
    std::string name;
    std::string value;
    std::optional<std::string> domain;
    std::optional<std::string> path;
    bool hostOnly { false };
    bool httpOnly { false };
    bool secure { false };
    long long expires { 0 };
    std::unique_ptr<StoreCookie> next;

    StoreCookie() = default;
    StoreCookie(StoreCookie&&) = default;
    StoreCookie& operator=(StoreCookie&&) = default;
    ~StoreCookie();

    bool hasExpired() const;
};

// The first cookie of the store the transfer uses, in the store's order, each linking to the next; null
// when the transfer has no store. With the pump's share this lists every cookie of the process.
std::unique_ptr<StoreCookie> firstTransferCookie(CURL* transfer);

// One line of the cookie-file layout that CURLINFO_COOKIELIST gives; nullopt for comments and junk.
std::optional<StoreCookie> parseCookieListLine(std::string_view line);

// Reads a Set-Cookie line as if the host had sent it in answer to a request for the path, over a secure
// connection or not: libcurl's own parser reads the line (on a private handle, since its public interface
// gives no parsed cookie back), and the domain and path are then settled as libcurl settles them for an
// answer. A host without a name gives an empty domain. nullopt is a refusal: a domain the host may not
// set, Secure from an insecure origin, a line libcurl refuses, or a control character anywhere in it.
std::optional<StoreCookie> parseSetCookieLine(std::string_view line, std::string_view host, std::string_view path, bool secureOrigin);

// Takes a Set-Cookie line as parseSetCookieLine reads it (secure when the transfer's URL is https:) into
// the transfer's store, and returns the cookie as that store now holds it. nullopt is a refusal.
std::optional<StoreCookie> addCookieLineToTransfer(CURL* transfer, std::string_view line, std::string_view host, std::string_view path);

// Takes the cookie, as firstTransferCookie listed it, out of the transfer's store: it is replaced there by
// an expired one of the same key, which libcurl never sends and drops at its next purge. False when the
// store did not take the line.
bool removeCookieFromTransfer(CURL* transfer, const StoreCookie&);

} // namespace quillorbit
