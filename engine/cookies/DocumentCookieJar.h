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
// which their key was first stored and are never removed. Main thread only; no lock.
class DocumentCookieJar {
public:
    static DocumentCookieJar& shared();

    // The entries for the URL as "name=value" pairs joined by "; "; absent when none matches.
    CookieText cookieStringForURL(std::string_view url, CookieReader = CookieReader::Script) const;

    // A cookie a document sets. With the transfer still receiving the document's page, libcurl's store
    // takes the line too; otherwise, or when libcurl refuses it, the text is parsed here alone.
    void setCookieFromDocument(CURL* transfer, std::string_view url, const CookieText& text);

    // Copies every cookie of the transfer's store into the jar.
    void importFromTransfer(CURL* transfer);

    void addOrReplace(const CookieJarEntry&);

    // The WebSocket channel's cookie provider: a handshake's "Cookie" header ("" for none) and the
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

    MainThread m_mainThread;
    std::vector<CookieJarEntry> m_entries;
    ImportObserver m_importObserver;
};

bool domainMatches(const CookieText& entryDomain, std::u16string_view host);
bool pathMatches(const CookieText& entryPath, const CookieText& urlPath);

} // namespace quillorbit
