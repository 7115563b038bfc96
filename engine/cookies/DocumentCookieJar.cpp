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
    if (!entryDomain || entryDomain->empty())
        return true;
    if (endsWith(host, *entryDomain))
        return true;
    return entryDomain->size() == host.size() + 1 && endsWith(*entryDomain, host);
}

bool pathMatches(const CookieText& entryPath, const CookieText& urlPath)
{
    if (!urlPath)
        return !entryPath || entryPath->empty();
    return entryPath && startsWith(*urlPath, *entryPath);
}

CookieText DocumentCookieJar::cookieStringForURL(std::string_view url, CookieReader reader) const
{
    assertMainThread(m_mainThread);
    CookieUrlParts parts = parseCookieUrl(url);
    bool secure = isSecureScheme(parts.scheme);
    CookieText result;
    for (auto& entry : m_entries) {
        if (!domainMatches(entry.domain, parts.host) || !pathMatches(entry.path, parts.path))
            continue;
        if ((entry.httpOnly && reader == CookieReader::Script) || (entry.secure && !secure))
            continue;
        if (result)
            result->append(u"; ");
        else
            result.emplace();
        result->append(entry.name.value_or(u""));
        result->push_back(u'=');
        result->append(entry.value.value_or(u""));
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
        *existing = newEntry;
        return;
    }
    if (m_entries.size() == m_entries.capacity()) {
        size_t capacity = m_entries.capacity();
        m_entries.reserve(std::max({ m_entries.size() + 1, size_t(16), capacity + capacity / 4 + 1 }));
    }
    m_entries.push_back(newEntry);
}

static CookieJarEntry entryFromStoreCookie(const StoreCookie& cookie)
{
    CookieJarEntry entry;
    entry.clear();
    entry.name = latin1ToUtf16(cookie.name);
    entry.value = latin1ToUtf16(cookie.value);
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
    size_t valueEnd = semicolon < equals ? text.size() : semicolon;

    CookieUrlParts parts = parseCookieUrl(url);
    CookieJarEntry entry;
    entry.clear();
    entry.name = text.substr(0, equals);
    entry.value = text.substr(equals + 1, valueEnd - equals - 1);
    entry.setDomain(parts.host);
    entry.path = parts.path;
    addOrReplace(entry);
}

void DocumentCookieJar::importFromTransfer(CURL* transfer)
{
    assertMainThread(m_mainThread);
    auto first = firstTransferCookie(transfer);
    for (const StoreCookie* cookie = first.get(); cookie; cookie = cookie->next.get())
        addOrReplace(entryFromStoreCookie(*cookie));
    if (m_importObserver)
        m_importObserver(first.get());
}

std::string DocumentCookieJar::cookieHeaderForUrl(const std::string& url)
{
    return utf16ToUtf8(cookieStringForURL(url, CookieReader::Handshake).value_or(u""));
}

void DocumentCookieJar::didReceiveSetCookie(const std::string& url, const std::string& setCookieValue)
{
    // Read as an HTTP answer's Set-Cookie is, for the page's address, so that the cookie keeps its
    // attributes and marks; a line refused there, or one that deletes its cookie, leaves the jar as it is.
    if (setCookieValue.empty())
        return;
    CookieUrlParts parts = parseCookieUrl(url);
    auto cookie = parseSetCookieLine(setCookieValue, utf16ToUtf8(parts.host), utf16ToUtf8(parts.path.value_or(u"")), isSecureScheme(parts.scheme));
    if (cookie && !cookie->hasExpired())
        addOrReplace(entryFromStoreCookie(*cookie));
}

} // namespace quillorbit
