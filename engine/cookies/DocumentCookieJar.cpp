/*
 * Keeps the process's document cookie jar. Entries come from libcurl's store through
 * importFromTransfer, from documents through setCookieFromDocument, and from WebSocket answers
 * through didReceiveSetCookie. Every one of these ways goes through addOrReplace, which refuses
 * control characters, replaces by key and enforces the per-domain and total bounds by
 * least-recently-used eviction. It also counts removals so that an import can mirror them in
 * libcurl's store. Readers get entries through entriesForURL, which filters by domain, path,
 * HttpOnly and Secure, and stamps each entry given with the jar's clock.
 */
#include "DocumentCookieJar.h"

#include "CookieUrl.h"
#include "CurlCookieStore.h"

#include <algorithm>

namespace quillorbit {

DocumentCookieJar& DocumentCookieJar::shared()
{
    static DocumentCookieJar jar;
    return jar;
}

bool domainMatches(const CookieText& entryDomain, std::u16string_view host)
{
    // An absent or empty domain matches any host.
    if (!entryDomain || entryDomain->empty())
        return true;
    if (endsWith(host, *entryDomain))
        return true;
    // The bare host matches its own dotted domain: "example.com" is one shorter than
    // ".example.com" and ends it.
    return entryDomain->size() == host.size() + 1 && endsWith(*entryDomain, host);
}

bool pathMatches(const CookieText& entryPath, const CookieText& urlPath)
{
    // A URL without a path takes only entries without one.
    if (!urlPath)
        return !entryPath || entryPath->empty();
    // A plain prefix test: "/a" matches both "/a/b" and "/ab".
    return entryPath && startsWith(*urlPath, *entryPath);
}

std::vector<const CookieJarEntry*> DocumentCookieJar::entriesForURL(std::string_view url, CookieReader reader)
{
    assertMainThread(m_mainThread);
    CookieUrlParts parts = parseCookieUrl(url);
    bool secure = isSecureScheme(parts.scheme);
    std::vector<const CookieJarEntry*> matching;
    // A lookup takes one tick, and every entry it gives shares that tick.
    uint64_t now = ++m_clock;
    for (auto& entry : m_entries) {
        if (!domainMatches(entry.domain, parts.host) || !pathMatches(entry.path, parts.path))
            continue;
        if ((entry.httpOnly && reader == CookieReader::Script) || (entry.secure && !secure))
            continue;
        entry.lastUsed = now;
        matching.push_back(&entry);
    }
    return matching;
}

CookieText DocumentCookieJar::cookieStringForURL(std::string_view url, CookieReader reader)
{
    CookieText result;
    for (auto* entry : entriesForURL(url, reader)) {
        if (result)
            result->append(u"; ");
        else
            result.emplace();
        result->append(entry->name.value_or(u""));
        result->push_back(u'=');
        result->append(entry->value.value_or(u""));
    }
    return result;
}

void DocumentCookieJar::addOrReplace(const CookieJarEntry& newEntry)
{
    assertMainThread(m_mainThread);
    // No way in stores a control character, so none reaches a Cookie header or document.cookie.
    if (holdsControlCharacter(newEntry.name.value_or(u"")) || holdsControlCharacter(newEntry.value.value_or(u"")))
        return;
    auto existing = std::find_if(m_entries.begin(), m_entries.end(), [&](auto& entry) { return entry.hasSameKey(newEntry); });
    if (existing != m_entries.end()) {
        // The same cookie copied again (every import copies the whole store) is no use of it.
        uint64_t lastUsed = existing->hasSameContent(newEntry) ? existing->lastUsed : ++m_clock;
        *existing = newEntry;
        existing->lastUsed = lastUsed;
        return;
    }
    if (m_entries.size() == m_entries.capacity()) {
        size_t capacity = m_entries.capacity();
        // Capacity grows by a quarter plus one, with a minimum of 16: from 16 it grows to 21.
        m_entries.reserve(std::max({ m_entries.size() + 1, size_t(16), capacity + capacity / 4 + 1 }));
    }
    m_entries.push_back(newEntry);
    m_entries.back().lastUsed = ++m_clock;

    CookieText domain = newEntry.domain;
    // The count includes the new entry, which holds the newest stamp, so an older entry of the
    // domain is pushed out.
    size_t sameDomain = std::count_if(m_entries.begin(), m_entries.end(), [&](auto& entry) { return entry.domain == domain; });
    if (sameDomain > maximumEntriesPerDomain)
        removeLeastRecentlyUsed(&domain);
    // The total bound is checked after the per-domain one, so one insertion removes at most two
    // entries.
    if (m_entries.size() > maximumEntries)
        removeLeastRecentlyUsed(nullptr);
}

void DocumentCookieJar::removeLeastRecentlyUsed(const CookieText* domain)
{
    // The first of equally old entries goes: it was stored first.
    auto oldest = m_entries.end();
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        if (domain && entry->domain != *domain)
            continue;
        if (oldest == m_entries.end() || entry->lastUsed < oldest->lastUsed)
            oldest = entry;
    }
    if (oldest != m_entries.end()) {
        m_entries.erase(oldest);
        m_removals++;
    }
}

bool DocumentCookieJar::holds(const CookieJarEntry& wanted) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](auto& entry) { return entry.hasSameKey(wanted); });
}

static CookieJarEntry entryFromStoreCookie(const StoreCookie& cookie)
{
    CookieJarEntry entry;
    entry.clear();
    entry.name = latin1ToUtf16(cookie.name);
    entry.value = latin1ToUtf16(cookie.value);
    // setDomain dots every domain, so a host-only "example.com" is held as ".example.com".
    entry.setDomain(cookie.domain ? CookieText(latin1ToUtf16(*cookie.domain)) : std::nullopt);
    entry.path = cookie.path ? CookieText(latin1ToUtf16(*cookie.path)) : std::nullopt;
    entry.httpOnly = cookie.httpOnly;
    entry.secure = cookie.secure;
    return entry;
}

void DocumentCookieJar::setCookieFromDocument(CURL* transfer, std::string_view url, const CookieText& text)
{
    assertMainThread(m_mainThread);
    if (!text)
        return;
    // With a transfer, libcurl's store takes the line first, and the jar's entry is built from
    // what that store then holds.
    if (transfer) {
        CookieUrlParts parts = parseCookieUrl(url);
        auto stored = addCookieLineToTransfer(transfer, utf16ToUtf8(*text), utf16ToUtf8(parts.host), utf16ToUtf8(parts.path.value_or(u"")));
        if (stored) {
            addOrReplace(entryFromStoreCookie(*stored));
            return;
        }
    }
    parseLocally(url, *text);
}

void DocumentCookieJar::parseLocally(std::string_view url, const std::u16string& text)
{
    size_t equals = text.find(u'=');
    if (equals == std::u16string::npos)
        return;
    size_t semicolon = std::min(text.find(u';'), text.size());
    // The value ends at the first ';' after the '='. "a=b; path=/" gives value "b", while "x;y=z"
    // gives name "x;y" and value "z", since its ';' comes before the '='.
    size_t valueEnd = semicolon < equals ? text.size() : semicolon;

    CookieUrlParts parts = parseCookieUrl(url);
    CookieJarEntry entry;
    entry.clear();
    entry.name = text.substr(0, equals);
    entry.value = text.substr(equals + 1, valueEnd - equals - 1);
    // Domain and path come from the URL; any attributes in the text are kept as part of the value
    // or ignored.
    entry.setDomain(parts.host);
    entry.path = parts.path;
    addOrReplace(entry);
}

void DocumentCookieJar::importFromTransfer(CURL* transfer)
{
    assertMainThread(m_mainThread);
    auto first = firstTransferCookie(transfer);
    // The removal count before the copy shows whether the bounds pushed anything out.
    uint64_t removalsBefore = m_removals;
    for (const StoreCookie* cookie = first.get(); cookie; cookie = cookie->next.get())
        addOrReplace(entryFromStoreCookie(*cookie));
    // Only what the bounds pushed out goes; a cookie the jar refuses (a control character) is not theirs.
    bool removed = false;
    for (const StoreCookie* cookie = first.get(); cookie && m_removals != removalsBefore; cookie = cookie->next.get()) {
        CookieJarEntry entry = entryFromStoreCookie(*cookie);
        // A store cookie the jar no longer holds, and did not refuse for a control character, was
        // pushed out by the bounds.
        if (!holds(entry) && !holdsControlCharacter(entry.value.value_or(u"")) && !holdsControlCharacter(entry.name.value_or(u"")))
            removed = removeCookieFromTransfer(transfer, *cookie) || removed;
    }
    // The store is listed again so that the observer sees it after the removals.
    if (removed)
        first = firstTransferCookie(transfer);
    if (m_importObserver)
        m_importObserver(first.get());
}

std::string DocumentCookieJar::cookieHeaderForUrl(const std::string& url)
{
    std::string header;
    for (auto* entry : entriesForURL(url, CookieReader::Handshake)) {
        if (!header.empty())
            header += "; ";
        // Each text is turned back into bytes by cookieTextBytes, so bytes that came from the
        // store go back unchanged.
        header += cookieTextBytes(entry->name.value_or(u""));
        header += '=';
        header += cookieTextBytes(entry->value.value_or(u""));
    }
    return header;
}

void DocumentCookieJar::didReceiveSetCookie(const std::string& url, const std::string& setCookieValue)
{
    // Read as an HTTP answer's Set-Cookie is, for the page's address, so that the cookie keeps its
    // attributes and marks; a line refused there, or one that deletes its cookie, leaves the jar as it is.
    if (setCookieValue.empty())
        return;
    CookieUrlParts parts = parseCookieUrl(url);
    auto cookie = parseSetCookieLine(setCookieValue, utf16ToUtf8(parts.host), utf16ToUtf8(parts.path.value_or(u"")), isSecureScheme(parts.scheme));
    // An expired or refused line adds nothing, and any existing entry of that key stays.
    if (cookie && !cookie->hasExpired())
        addOrReplace(entryFromStoreCookie(*cookie));
}

} // namespace quillorbit
