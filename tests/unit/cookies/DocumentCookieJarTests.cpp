/*
 * Unit tests for DocumentCookieJar and the platform cookie functions. Entries are matched to URLs
 * by domain suffix and path prefix, and are kept in the order they were first stored. Storing an
 * entry with the same name, domain and path replaces it in place. When a domain or the whole jar
 * is full, the least recently used entry is pushed out. Two readers, Script and Handshake, see
 * different entries according to the HttpOnly and Secure marks. Document assignments, libcurl
 * Set-Cookie lines and handshake Set-Cookie lines all become entries, and control characters are
 * refused on every path; the final test works on the process-wide shared() jar.
 */
#include "CookiePlatform.h"
#include "CookieUrl.h"
#include "CurlCookieStore.h"
#include "DocumentCookieJar.h"

#include <algorithm>
#include <curl/curl.h>
#include <gtest/gtest.h>

using namespace quillorbit;

namespace {

// Starts from clear(), so any field not set here keeps what clear() leaves. The domain goes
// through setDomain, which puts a dot in front of a bare host. The path is stored exactly as
// given, absent included.
CookieJarEntry entry(CookieText name, CookieText value, CookieText domain, CookieText path, bool httpOnly = false, bool secure = false)
{
    CookieJarEntry result;
    result.clear();
    result.name = std::move(name);
    result.value = std::move(value);
    result.setDomain(domain);
    result.path = std::move(path);
    result.httpOnly = httpOnly;
    result.secure = secure;
    return result;
}

// Present text is converted from UTF-16 to UTF-8. An absent text becomes "(absent)", so an
// expectation can tell it apart from an empty string.
std::string text(const CookieText& cookieText)
{
    return cookieText ? utf16ToUtf8(*cookieText) : "(absent)";
}

} // namespace

TEST(CookieJarEntry, SetDomain)
{
    // Each pair is the domain given and the domain stored. Absent and empty are kept as they are,
    // a bare host gains one leading dot, and a name that already starts with a dot is left alone
    // even when it has two.
    const std::pair<CookieText, CookieText> cases[] = {
        { std::nullopt, std::nullopt },
        { u"", u"" },
        { u".example.com", u".example.com" },
        { u"example.com", u".example.com" },
        { u"..x", u"..x" },
    };
    for (auto& [given, stored] : cases) {
        CookieJarEntry e;
        e.setDomain(given);
        EXPECT_EQ(e.domain, stored);
    }
}

TEST(DocumentCookieJar, DomainAndPathTests)
{
    struct Case {
        const char* label;
        CookieText domain;
        CookieText path;
        const char* url;
        bool matches;
    };
    // Domain matching is case-sensitive and needs a dot boundary, so badexample.com and
    // Example.com both fail. An empty or absent domain matches any host, even none. Path matching
    // is a plain prefix test, so /a matches /ab. An empty path matches every URL and an absent
    // path matches none; the empty URL has no "/" for a path of "/" to match.
    const Case cases[] = {
        { "host itself", u"example.com", u"/", "http://example.com/", true },
        { "sub-domain", u"example.com", u"/", "http://a.b.example.com/x", true },
        { "no dot before", u"example.com", u"/", "http://badexample.com/", false },
        { "other letter case", u"Example.com", u"/", "http://example.com/", false },
        { "empty domain", u"", u"/", "http://anything.org/", true },
        { "absent domain", std::nullopt, u"/", "http://anything.org/", true },
        { "path /a for /a", u"h", u"/a", "http://h/a", true },
        { "path /a for /a/b", u"h", u"/a", "http://h/a/b", true },
        { "path /a for /ab", u"h", u"/a", "http://h/ab", true },
        { "path /a for /", u"h", u"/a", "http://h/", false },
        { "path /a for /b", u"h", u"/a", "http://h/b", false },
        { "empty path", u"h", u"", "http://h/any/where", true },
        { "absent path", u"h", std::nullopt, "http://h/", false },
        { "empty URL, empty path", u"", u"", "", true },
        { "empty URL, path /", u"", u"/", "", false },
        { "URL without host", u"example.com", u"/", "about:blank", false },
        { "URL without host, empty domain", u"", u"", "about:blank", true },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.label);
        DocumentCookieJar jar;
        jar.addOrReplace(entry(u"n", u"v", test.domain, test.path));
        // A match yields exactly "n=v", while no match leaves the result absent rather than empty.
        EXPECT_EQ(text(jar.cookieStringForURL(test.url)), test.matches ? "n=v" : "(absent)");
    }
}

TEST(DocumentCookieJar, OrderReplacementAndDuplicateNames)
{
    DocumentCookieJar jar;
    // With no cookies, the script reader gives an absent result and the handshake header is an
    // empty string.
    EXPECT_EQ(jar.cookieStringForURL("http://h/"), std::nullopt);
    EXPECT_EQ(jar.cookieHeaderForUrl("ws://h/"), "");

    jar.addOrReplace(entry(u"a", u"1", u"h", u"/"));
    jar.addOrReplace(entry(u"b", u"2", u"h", u"/"));
    EXPECT_EQ(text(jar.cookieStringForURL("http://h/x")), "a=1; b=2");
    // Same name, domain and path, so the value changes in its first slot and the count stays at 2.
    jar.addOrReplace(entry(u"a", u"3", u"h", u"/"));
    EXPECT_EQ(text(jar.cookieStringForURL("http://h/x")), "a=3; b=2");
    EXPECT_EQ(jar.entries().size(), 2u);

    // The same name under another path or domain is another entry, and every match appears.
    jar.addOrReplace(entry(u"a", u"4", u"h", u"/x"));
    jar.addOrReplace(entry(u"a", u"5", u".h", u""));
    EXPECT_EQ(text(jar.cookieStringForURL("http://h/x")), "a=3; b=2; a=4; a=5");
    // An absent path is not an empty one.
    jar.addOrReplace(entry(u"a", u"6", u"h", std::nullopt));
    // There are five entries: a at /, b, a at /x, a at .h with an empty path, and a with an absent
    // path.
    EXPECT_EQ(jar.entries().size(), 5u);
    // Absent names and values read as empty.
    DocumentCookieJar bare;
    bare.addOrReplace(entry(std::nullopt, std::nullopt, u"", u""));
    // With the name and value both absent, the pair still renders as a bare "=".
    EXPECT_EQ(text(bare.cookieStringForURL("http://h/")), "=");
}

TEST(DocumentCookieJar, ManyEntriesKeepTheOrderInWhichTheyWereFirstStored)
{
    // Enough entries for the storage to grow several times; replacements before and after each growth.
    DocumentCookieJar jar;
    std::vector<std::string> expected;
    // After each seventh name (i = 6, 13, …, 55) the name at i/7 is rewritten. For example, at i =
    // 13 entry n1 gets the value r13. So n0 to n7 are each replaced once, and each must stay in
    // its first slot.
    for (int i = 0; i < 60; ++i) {
        jar.addOrReplace(entry(utf8ToUtf16("n" + std::to_string(i)), u"v", u"h", u"/"));
        expected.push_back("n" + std::to_string(i) + "=v");
        if (i % 7 == 6) {
            int early = i / 7;
            jar.addOrReplace(entry(utf8ToUtf16("n" + std::to_string(early)), utf8ToUtf16("r" + std::to_string(i)), u"h", u"/"));
            expected[early] = "n" + std::to_string(early) + "=r" + std::to_string(i);
        }
    }
    std::string joined;
    for (auto& pair : expected)
        joined += (joined.empty() ? "" : "; ") + pair;
    EXPECT_EQ(text(jar.cookieStringForURL("http://h/")), joined);
    EXPECT_EQ(jar.entries().size(), 60u);
}

// Finds a name in any domain and under any path.
bool holdsName(const DocumentCookieJar& jar, const std::string& name)
{
    return std::any_of(jar.entries().begin(), jar.entries().end(), [&](auto& e) { return e.name == utf8ToUtf16(name); });
}

TEST(DocumentCookieJar, AFullDomainPushesOutItsLeastRecentlyUsedEntry)
{
    // The domain h is filled to exactly this bound with read plus n1 to n(bound-1). The elsewhere
    // entry is on a different domain.
    const size_t bound = DocumentCookieJar::maximumEntriesPerDomain;
    DocumentCookieJar jar;
    jar.addOrReplace(entry(u"elsewhere", u"1", u"other.example", u"/"));
    jar.addOrReplace(entry(u"read", u"1", u"h", u"/read"));
    for (size_t i = 1; i < bound; ++i)
        jar.addOrReplace(entry(utf8ToUtf16("n" + std::to_string(i)), u"v", u"h", u"/p"));
    ASSERT_EQ(jar.entries().size(), bound + 1);

    // Giving an entry to a reader, and storing a new value, count as use; copying the same entry again
    // (as every import does) does not.
    EXPECT_EQ(text(jar.cookieStringForURL("http://h/read")), "read=1");
    jar.addOrReplace(entry(u"n2", u"changed", u"h", u"/p"));
    // n3 is stored again with its unchanged value, so its use time is not refreshed.
    jar.addOrReplace(entry(u"n3", u"v", u"h", u"/p"));
    // Each new entry in the full domain h removes h's least recently used entry. That is n1 first,
    // then n3 because its identical re-store did not count, then n4. read and n2 survive because
    // they were used. elsewhere survives even though it is the oldest overall, because it is on
    // another domain.
    const std::pair<const char*, const char*> steps[] = {
        { "new1", "n1" },
        { "new2", "n3" },
        { "new3", "n4" },
    };
    for (auto& [added, pushedOut] : steps) {
        SCOPED_TRACE(added);
        jar.addOrReplace(entry(utf8ToUtf16(added), u"v", u"h", u"/p"));
        EXPECT_EQ(jar.entries().size(), bound + 1);
        EXPECT_TRUE(holdsName(jar, added));
        EXPECT_FALSE(holdsName(jar, pushedOut));
        for (const char* kept : { "elsewhere", "read", "n2" })
            EXPECT_TRUE(holdsName(jar, kept)) << kept;
    }
    // Those left keep the order in which they were first stored.
    EXPECT_EQ(text(jar.entries()[1].name), "read");
    EXPECT_EQ(text(jar.entries()[2].name), "n2");
    EXPECT_EQ(text(jar.entries().back().name), "new3");
}

TEST(DocumentCookieJar, AFullJarPushesOutTheLeastRecentlyUsedEntryOfAnyDomain)
{
    DocumentCookieJar jar;
    // Names n0 to n149 fall in d0.example and n150 to n299 in d1.example, so n300 is the first
    // entry of d2.example.
    const size_t perDomain = 150;
    for (size_t i = 0; i < DocumentCookieJar::maximumEntries; ++i)
        jar.addOrReplace(entry(utf8ToUtf16("n" + std::to_string(i)), u"v", utf8ToUtf16("d" + std::to_string(i / perDomain) + ".example"), u"/"));
    ASSERT_EQ(jar.entries().size(), DocumentCookieJar::maximumEntries);
    // Reading the first two domains leaves the first entry of the third the least recently used.
    jar.cookieStringForURL("http://d0.example/");
    jar.cookieStringForURL("http://d1.example/");
    // The jar is full, so an entry for a new domain removes the least recently used entry of any
    // domain. That is n300, the oldest entry that was not just read.
    jar.addOrReplace(entry(u"late", u"v", u"new.example", u"/"));
    EXPECT_EQ(jar.entries().size(), DocumentCookieJar::maximumEntries);
    EXPECT_FALSE(holdsName(jar, "n300"));
    for (const char* kept : { "n0", "n299", "n301", "n2999" })
        EXPECT_TRUE(holdsName(jar, kept)) << kept;
    EXPECT_EQ(text(jar.entries().back().name), "late");
}

TEST(DocumentCookieJar, HandshakeHeaderGivesTheCookieBytesBack)
{
    // Texts from bytes (one code unit each) go back as the bytes; a script's text with wider characters
    // goes as UTF-8.
    const std::pair<std::u16string, std::string> cases[] = {
        { u"\u00c3\u00a9\u00ff\u0080", "\xc3\xa9\xff\x80" },
        { u"\u00e9", "\xe9" },
        { u"\u4e2d\u00e9", "\xe4\xb8\xad\xc3\xa9" },
        { u"plain", "plain" },
    };
    for (auto& [value, bytes] : cases) {
        DocumentCookieJar jar;
        jar.addOrReplace(entry(u"k", value, u"h", u"/"));
        EXPECT_EQ(jar.cookieHeaderForUrl("ws://h/"), "k=" + bytes);
    }
}

TEST(DocumentCookieJar, MarksKeepHttpOnlyFromScriptsAndSecureFromPlainConnections)
{
    DocumentCookieJar jar;
    jar.addOrReplace(entry(u"plain", u"1", u"h", u"/"));
    jar.addOrReplace(entry(u"session", u"2", u"h", u"/", true, false));
    jar.addOrReplace(entry(u"token", u"3", u"h", u"/", false, true));
    // Scripts never see session, which is HttpOnly. token, which is Secure, appears only over
    // https. The handshake reader sees HttpOnly entries but follows the same Secure rule.
    const std::tuple<const char*, CookieReader, const char*> cases[] = {
        { "http://h/", CookieReader::Script, "plain=1" },
        { "https://h/", CookieReader::Script, "plain=1; token=3" },
        { "http://h/", CookieReader::Handshake, "plain=1; session=2" },
        { "https://h/", CookieReader::Handshake, "plain=1; session=2; token=3" },
    };
    for (auto& [url, reader, expected] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(text(jar.cookieStringForURL(url, reader)), expected);
    }
    // cookieHeaderForUrl reads as the handshake reader does, with ws counting as plain and wss as
    // secure.
    EXPECT_EQ(jar.cookieHeaderForUrl("ws://h/feed"), "plain=1; session=2");
    EXPECT_EQ(jar.cookieHeaderForUrl("wss://h/feed"), "plain=1; session=2; token=3");
}

TEST(DocumentCookieJar, LocalParse)
{
    struct Case {
        std::u16string assigned;
        const char* name;
        const char* value;
    };
    // The name is everything before the first '=', spaces and semicolons included. The first
    // case's path and domain attributes do not reach the value, and they never override the page's
    // own domain and path.
    const Case cases[] = {
        { u" a = b ; path=/x; domain=other.org", " a ", " b " },
        { u"a=b=c", "a", "b=c" },
        { u"=v", "", "v" },
        { u"a;b=c", "a;b", "c" },
        { u"a;b=c;d", "a;b", "c;d" },
        { u"a=", "a", "" },
        { u"名=值", "名", "值" },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        DocumentCookieJar jar;
        // The stored domain is the lowercased host with its port dropped and a dot in front. The
        // path is the whole page path, /dir/page.html, without the query or fragment.
        jar.setCookieFromDocument(nullptr, "http://Page.example.com:81/dir/page.html?q#f", test.assigned);
        ASSERT_EQ(jar.entries().size(), 1u);
        auto& stored = jar.entries().front();
        EXPECT_EQ(text(stored.name), test.name);
        EXPECT_EQ(text(stored.value), test.value);
        EXPECT_EQ(text(stored.domain), ".page.example.com");
        EXPECT_EQ(text(stored.path), "/dir/page.html");
    }
    // Text with no '=', empty text and absent text each store nothing.
    for (CookieText nothing : { CookieText(u"no equals sign"), CookieText(u""), CookieText() }) {
        DocumentCookieJar jar;
        jar.setCookieFromDocument(nullptr, "http://h/", nothing);
        EXPECT_TRUE(jar.entries().empty());
    }
    // A page without a host stores under an empty domain, which every URL matches.
    DocumentCookieJar jar;
    jar.setCookieFromDocument(nullptr, "about:blank", u"k=v");
    ASSERT_EQ(jar.entries().size(), 1u);
    EXPECT_EQ(jar.entries().front().domain, u"");
    EXPECT_EQ(text(jar.cookieStringForURL("about:blank")), "k=v");
}

// Builds the same string as the stored column of the next test: name=value domain path, then
// httponly and secure in that order.
std::string describe(const CookieJarEntry& entry)
{
    return text(entry.name) + "=" + text(entry.value) + " " + text(entry.domain) + " " + text(entry.path) + (entry.httpOnly ? " httponly" : "")
        + (entry.secure ? " secure" : "");
}

// The same Set-Cookie line from an HTTP answer (through libcurl's store and the import) and from a
// WebSocket handshake's answer (for the page's address) gives the same entry, or is refused on both.
TEST(DocumentCookieJar, HandshakeSetCookieIsReadAsOnTheHttpPath)
{
    struct Case {
        const char* line;
        const char* pageUrl;
        const char* stored; // as describe() gives it, or nullptr for a refusal
    };
    const Case cases[] = {
        { "ws=1", "http://page.example.com/dir/index.html", "ws=1 .page.example.com /dir/" },
        { "sid=s; HttpOnly; Path=/", "http://page.example.com/dir/index.html", "sid=s .page.example.com / httponly" },
        { "t=1; Secure; Path=/", "https://page.example.com/", "t=1 .page.example.com / secure" },
        { "t=1; Secure; Path=/", "http://page.example.com/", nullptr },
        { "both=1; secure; httponly", "https://page.example.com/a/b", "both=1 .page.example.com /a/ httponly secure" },
        { "d=1; Domain=example.com; Path=/", "http://page.example.com/", "d=1 .example.com /" },
        { "d=1; Domain=other.org", "http://page.example.com/", nullptr },
        { "gone=; Max-Age=0", "http://page.example.com/", nullptr },
        { "a=1\r\nX-Injected: 1", "http://page.example.com/", nullptr },
        { "a=1\nX-Injected: 1", "http://page.example.com/", nullptr },
        { "a=\r1", "http://page.example.com/", nullptr },
        { "a\x01=1", "http://page.example.com/", nullptr },
        { "a=1\x7f", "http://page.example.com/", nullptr },
        { "a=1\tb", "http://page.example.com/", nullptr },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.line);
        // Each case gets its own handle and jar. The line is put into the handle's cookie store
        // for the page host and path and imported, and only then is the handle cleaned up.
        CURL* transfer = curl_easy_init();
        curl_easy_setopt(transfer, CURLOPT_URL, test.pageUrl);
        DocumentCookieJar http;
        auto parts = parseCookieUrl(test.pageUrl);
        addCookieLineToTransfer(transfer, test.line, utf16ToUtf8(parts.host), utf16ToUtf8(*parts.path));
        http.importFromTransfer(transfer);
        curl_easy_cleanup(transfer);

        DocumentCookieJar handshake;
        handshake.didReceiveSetCookie(test.pageUrl, test.line);
        for (auto* jar : { &http, &handshake }) {
            // Both jars must agree: both empty on a refusal, or one identical entry each.
            if (!test.stored) {
                EXPECT_TRUE(jar->entries().empty()) << (jar == &http ? "http" : "handshake");
                continue;
            }
            ASSERT_EQ(jar->entries().size(), 1u) << (jar == &http ? "http" : "handshake");
            EXPECT_EQ(describe(jar->entries()[0]), test.stored) << (jar == &http ? "http" : "handshake");
        }
    }
}

TEST(DocumentCookieJar, HandshakeCookieIsForThePageAddressAndKeepsItsMarks)
{
    DocumentCookieJar jar;
    jar.didReceiveSetCookie("http://page.example.com/index.html", "ws=1; HttpOnly");
    // An empty Set-Cookie line adds nothing.
    jar.didReceiveSetCookie("http://page.example.com/index.html", "");
    ASSERT_EQ(jar.entries().size(), 1u);
    EXPECT_EQ(text(jar.entries()[0].domain), ".page.example.com");
    // The entry is HttpOnly, so the script reader gets nothing at all.
    EXPECT_EQ(jar.cookieStringForURL("http://page.example.com/index.html"), std::nullopt);
    EXPECT_EQ(jar.cookieHeaderForUrl("ws://page.example.com/feed"), "ws=1");
    // feed.example.com does not end in .page.example.com, so the handshake header there is empty.
    EXPECT_EQ(jar.cookieHeaderForUrl("ws://feed.example.com/"), "");

    // A page without a host (a built-in page) keeps an empty domain, which every URL matches.
    jar.didReceiveSetCookie("file:///index.html", "local=1; Path=/");
    // The page.example.com entry is still stored but does not match, so only local appears.
    EXPECT_EQ(jar.cookieHeaderForUrl("ws://feed.example.com/"), "local=1");
}

TEST(DocumentCookieJar, ControlCharactersNeverEnterTheJar)
{
    DocumentCookieJar jar;
    // addOrReplace refuses control characters in a value or a name, just as the parsers do.
    jar.addOrReplace(entry(u"a", u"1\r\nX-Injected: 1", u"h", u"/"));
    jar.addOrReplace(entry(u"b\n", u"1", u"h", u"/"));
    jar.setCookieFromDocument(nullptr, "http://h/", u"c=1\nX-Injected: 1");
    jar.setCookieFromDocument(nullptr, "http://h/", u"d=\u0007");
    EXPECT_TRUE(jar.entries().empty());
    EXPECT_EQ(jar.cookieHeaderForUrl("ws://h/"), "");
    // Non-ASCII is no control character, also as the HTTP store's bytes (one code unit each).
    jar.setCookieFromDocument(nullptr, "http://h/", u"e=\u00c3\u00a9\u4e2d");
    // The entry is stored, so units from 0x80 to 0xFF and wider units all pass the check.
    EXPECT_EQ(jar.entries().size(), 1u);
}

TEST(CookiePlatform, DocumentsUseTheSharedJarButNeverGetItsRawRecords)
{
    EXPECT_TRUE(cookiesEnabled());
    // What a document sets, a document of the same address reads back; an HttpOnly entry stays hidden.
    setDocumentCookie(nullptr, "http://platform.example/index.html", u"seen=1");
    DocumentCookieJar::shared().addOrReplace(entry(u"session", u"2", u"platform.example", u"/", true));
    // The session entry is HttpOnly and therefore hidden from documents.
    EXPECT_EQ(text(documentCookieString("http://platform.example/index.html")), "seen=1");

    // The raw list is declined whatever the jar holds, and whatever the list held is dropped.
    std::vector<CookieJarEntry> list { entry(u"earlier", u"x", u"h", u"/") };
    // The call returns false and empties the caller's list.
    EXPECT_FALSE(rawCookieList(list));
    EXPECT_TRUE(list.empty());
}
