#pragma once

#include "CookieJarEntry.h"
#include "MainThread.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef void CURL;

namespace quillorbit {

struct StoreCookie;

// Who reads the jar: a page's script (document.cookie) never sees HttpOnly entries; a WebSocket
// handshake does. Secure entries go to either only for https: and wss: URLs.
enum class CookieReader { Script, Handshake };

// The process's document cookie jar, fed from libcurl's shared store. Entries stay in the order in
// which their key was first stored. The jar holds a bounded number of entries per domain and in all, as
// browsers do, so that no peer can grow the Cookie header past what a server takes: a new entry beyond
// either bound pushes out the least recently used one (of its domain, or of all). Main thread only; no lock.
class DocumentCookieJar {
public:
    static constexpr size_t maximumEntriesPerDomain = 180;
    static constexpr size_t maximumEntries = 3000;

    static DocumentCookieJar& shared();

    // The entries for the URL as "name=value" pairs joined by "; "; absent when none matches. The entries
    // given count as used.
    CookieText cookieStringForURL(std::string_view url, CookieReader = CookieReader::Script);

    // A cookie a document sets. With the transfer still receiving the document's page, libcurl's store
    // takes the line too; otherwise, or when libcurl refuses it, the text is parsed here alone.
    void setCookieFromDocument(CURL* transfer, std::string_view url, const CookieText& text);

    // Copies every cookie of the transfer's store into the jar, and takes out of the store each cookie
    // whose entry the jar's bounds pushed out, so that the store stays within those bounds too.
    void importFromTransfer(CURL* transfer);

    void addOrReplace(const CookieJarEntry&);

    // The WebSocket channel's cookie provider: a handshake's "Cookie" header ("" for none; each text's bytes
    // as cookieTextBytes gives them, so a cookie's bytes go back as they came) and the
    // "Set-Cookie" of its answer, which the caller gives with the page's cookie address. The answer's line
    // is read as an HTTP answer's is (parseSetCookieLine), from that address.
    std::string cookieHeaderForUrl(const std::string& url);
    void didReceiveSetCookie(const std::string& url, const std::string& setCookieValue);

    const std::vector<CookieJarEntry>& entries() const { return m_entries; }
    size_t capacity() const { return m_entries.capacity(); }

    // Called after each import, so that another cookie store (the web views') can follow this one.
    using ImportObserver = std::function<void(const StoreCookie* firstCookie)>;
    void setImportObserver(ImportObserver observer) { m_importObserver = std::move(observer); }

    // For tests and benchmarks: a jar of their own instead of the shared one.
    DocumentCookieJar() = default;

private:
    void parseLocally(std::string_view url, const std::u16string& text);
    // The entries the reader gets for the URL, in the jar's order, now marked as used.
    std::vector<const CookieJarEntry*> entriesForURL(std::string_view url, CookieReader);
    void removeLeastRecentlyUsed(const CookieText* domain);
    bool holds(const CookieJarEntry&) const;

    MainThread m_mainThread;
    std::vector<CookieJarEntry> m_entries;
    uint64_t m_clock { 0 };
    uint64_t m_removals { 0 }; // entries the bounds pushed out, ever
    ImportObserver m_importObserver;
};

bool domainMatches(const CookieText& entryDomain, std::u16string_view host);
bool pathMatches(const CookieText& entryPath, const CookieText& urlPath);

} // namespace quillorbit
