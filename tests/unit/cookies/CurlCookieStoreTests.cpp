/*
 * Tests the link between the engine's cookie code and the cookie store of a libcurl easy handle.
 * It parses libcurl's tab-separated cookie-list lines, adds Set-Cookie lines as if the page's host
 * had answered, and reads the store back. storeLines renders each stored cookie as "name=value
 * domain path [httponly]", the form the expectations are written in. The DocumentCookieJar tests
 * check that a document's cookie reaches both the store and the jar, and that importing leaves the
 * store with what the jar keeps.
 */
#include "CurlCookieStore.h"
#include "DocumentCookieJar.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

using namespace quillorbit;

namespace {

struct Handle {
    Handle() { curl_easy_setopt(curl, CURLOPT_URL, "http://www.example.com/dir/page"); }
    ~Handle() { curl_easy_cleanup(curl); }
    CURL* curl { curl_easy_init() };
};

std::vector<std::string> storeLines(CURL* curl)
{
    std::vector<std::string> lines;
    // The cookies form a singly linked list held by the first node; a missing domain or path
    // prints as "-".
    auto first = firstTransferCookie(curl);
    for (auto* c = first.get(); c; c = c->next.get())
        lines.push_back(c->name + "=" + c->value + " " + c->domain.value_or("-") + " " + c->path.value_or("-") + (c->httpOnly ? " httponly" : ""));
    return lines;
}

} // namespace

TEST(CurlCookieStore, CookieListLines)
{
    // Fields in order: domain, subdomain flag, path, secure, expiry, name, value; FALSE in the
    // second field makes the cookie host-only.
    auto plain = parseCookieListLine("example.com\tFALSE\t/\tFALSE\t0\tname\tvalue");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->domain, "example.com");
    EXPECT_TRUE(plain->hostOnly);
    EXPECT_EQ(plain->path, "/");
    EXPECT_EQ(plain->name, "name");
    EXPECT_EQ(plain->value, "value");

    // Here "#HttpOnly_" is the httponly mark, not a comment. The leading dot and TRUE make a
    // domain cookie, and the empty last field gives an empty value.
    auto marked = parseCookieListLine("#HttpOnly_.example.com\tTRUE\t/a\tTRUE\t1999999999\tsid\t");
    ASSERT_TRUE(marked);
    EXPECT_TRUE(marked->httpOnly);
    EXPECT_TRUE(marked->secure);
    EXPECT_FALSE(marked->hostOnly);
    EXPECT_EQ(marked->domain, ".example.com");
    EXPECT_EQ(marked->expires, 1999999999);
    EXPECT_EQ(marked->value, "");

    // A header comment, an empty line and a line with too few fields are all rejected.
    for (const char* junk : { "# Netscape HTTP Cookie File", "", "a\tb\tc" })
        EXPECT_FALSE(parseCookieListLine(junk)) << junk;
}

TEST(CurlCookieStore, EmptyOrMissingStore)
{
    Handle handle;
    EXPECT_EQ(firstTransferCookie(handle.curl), nullptr);
    // A null handle is refused rather than dereferenced.
    EXPECT_FALSE(addCookieLineToTransfer(nullptr, "a=b", "h", "/"));
}

TEST(CurlCookieStore, AddCookieLineAsAnAnswerFromTheHost)
{
    struct Case {
        const char* line;
        const char* host;
        const char* path;
        const char* stored; // name=value domain path, or nullptr for a refusal
    };
    // Without Path, the stored path is the request path up to its last slash: "/dir/page" gives
    // "/dir/", and "/" stays "/". A Domain is lowercased and stored with a leading dot. The
    // refused lines cover a foreign domain, a bare "com", a suffix that is not at a label boundary
    // ("ample.com"), Secure, a past expiry, a control byte, a tab and an embedded CRLF.
    const Case cases[] = {
        { "a=b", "www.example.com", "/dir/page", "a=b www.example.com /dir/" },
        { "a=b", "www.example.com", "/", "a=b www.example.com /" },
        { "a=b; Path=/p; Max-Age=3600", "www.example.com", "/dir/page", "a=b www.example.com /p" },
        { "a=b; domain=example.com", "www.example.com", "/", "a=b .example.com /" },
        { "a=b; domain=.Example.com", "www.example.com", "/", "a=b .example.com /" },
        { "sid=1; HttpOnly", "www.example.com", "/", "sid=1 www.example.com / httponly" },
        { "a=b; domain=other.org", "www.example.com", "/", nullptr },
        { "a=b; domain=com", "www.example.com", "/", nullptr },
        { "a=b; domain=ample.com", "www.example.com", "/", nullptr },
        { "a=b; Secure", "www.example.com", "/", nullptr },
        { "a=b; expires=Thu, 01 Jan 1970 00:00:00 GMT", "www.example.com", "/", nullptr },
        { "a=b\x01", "www.example.com", "/", nullptr },
        { "a=b\tc", "www.example.com", "/", nullptr },
        { "a=b\r\nSet-Cookie: x=y", "www.example.com", "/", nullptr },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.line);
        Handle handle;
        auto stored = addCookieLineToTransfer(handle.curl, test.line, test.host, test.path);
        auto lines = storeLines(handle.curl);
        // A refusal must also leave the store untouched.
        if (!test.stored) {
            EXPECT_FALSE(stored);
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_TRUE(stored);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], test.stored);
        // The returned cookie must describe exactly what the store now holds.
        EXPECT_EQ(stored->name + "=" + stored->value + " " + *stored->domain + " " + *stored->path + (stored->httpOnly ? " httponly" : ""), test.stored);
    }
}

TEST(CurlCookieStore, AddedCookieReplacesItsKeyInTheStore)
{
    Handle handle;
    ASSERT_TRUE(addCookieLineToTransfer(handle.curl, "a=1", "h.example", "/"));
    ASSERT_TRUE(addCookieLineToTransfer(handle.curl, "b=2", "h.example", "/"));
    // Same name, host and path replace the earlier cookie; the lines are sorted because the
    // store's order is not relied on.
    ASSERT_TRUE(addCookieLineToTransfer(handle.curl, "a=3", "h.example", "/"));
    auto lines = storeLines(handle.curl);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string> { "a=3 h.example /", "b=2 h.example /" }));
}

TEST(CurlCookieStore, DocumentCookieWithATransferReachesTheStoreAndTheJar)
{
    Handle handle;
    DocumentCookieJar jar;
    jar.setCookieFromDocument(handle.curl, "http://www.example.com/dir/page", u"lang=zh; path=/");
    EXPECT_EQ(storeLines(handle.curl), (std::vector<std::string> { "lang=zh www.example.com /" }));
    ASSERT_EQ(jar.entries().size(), 1u);
    EXPECT_EQ(jar.entries()[0].domain, u".www.example.com");
    EXPECT_EQ(jar.entries()[0].path, u"/");

    // A line libcurl refuses is parsed here: attributes dropped, page host and whole path.
    jar.setCookieFromDocument(handle.curl, "http://www.example.com/dir/page", u"x=1; domain=other.org");
    // The refused line adds nothing to the store, which still holds only lang.
    EXPECT_EQ(storeLines(handle.curl).size(), 1u);
    ASSERT_EQ(jar.entries().size(), 2u);
    EXPECT_EQ(jar.entries()[1].value, u"1");
    EXPECT_EQ(jar.entries()[1].path, u"/dir/page");

    // Non-ASCII goes to libcurl as UTF-8 and comes back as one code unit per byte.
    jar.setCookieFromDocument(handle.curl, "http://www.example.com/", u"k=\u00e9");
    ASSERT_EQ(jar.entries().size(), 3u);
    // U+00E9 is C3 A9 in UTF-8, so it reads back as the two units U+00C3 and U+00A9.
    EXPECT_EQ(jar.entries()[2].value, u"\u00c3\u00a9");

    // The import copies the store, marks included.
    DocumentCookieJar imported;
    ASSERT_TRUE(addCookieLineToTransfer(handle.curl, "sid=s; HttpOnly", "www.example.com", "/"));
    imported.importFromTransfer(handle.curl);
    // lang, k and sid come from the store; x never reached it.
    EXPECT_EQ(imported.entries().size(), 3u);
    // The HttpOnly cookie goes into a ws request's Cookie header, but never into the string a
    // script reads.
    EXPECT_EQ(imported.cookieHeaderForUrl("ws://www.example.com/dir/x").find("sid=s") != std::string::npos, true);
    EXPECT_EQ(utf16ToUtf8(imported.cookieStringForURL("http://www.example.com/dir/x").value_or(u"")).find("sid"), std::string::npos);
}

TEST(CurlCookieStore, ExpiredLineDeletesTheStoreCookieAndIsRefused)
{
    Handle handle;
    ASSERT_TRUE(addCookieLineToTransfer(handle.curl, "a=1", "h.example", "/"));
    // The deleting line reports false and still removes a=1 from the store.
    EXPECT_FALSE(addCookieLineToTransfer(handle.curl, "a=; expires=Thu, 01 Jan 1970 00:00:00 GMT", "h.example", "/"));
    EXPECT_TRUE(storeLines(handle.curl).empty());
}

TEST(CurlCookieStore, ImportKeepsTheStoreWithinTheJarsBounds)
{
    // A flood of cookies from one host fills libcurl's store; the import leaves it what the jar keeps.
    Handle handle;
    ASSERT_TRUE(addCookieLineToTransfer(handle.curl, "other=1", "other.example", "/"));
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(addCookieLineToTransfer(handle.curl, "f" + std::to_string(i) + "=v", "www.example.com", "/"));
    DocumentCookieJar jar;
    jar.importFromTransfer(handle.curl);
    EXPECT_EQ(jar.entries().size(), DocumentCookieJar::maximumEntriesPerDomain + 1);

    std::vector<std::string> inJar;
    for (auto& entry : jar.entries())
        inJar.push_back(utf16ToUtf8(*entry.name) + "=" + utf16ToUtf8(*entry.value) + " " + utf16ToUtf8(entry.domain->substr(1)) + " /");
    auto inStore = storeLines(handle.curl);
    std::sort(inJar.begin(), inJar.end());
    std::sort(inStore.begin(), inStore.end());
    // After the import, the store holds exactly the cookies the jar kept.
    EXPECT_EQ(inStore, inJar);

    // Another import finds nothing more to take out.
    jar.importFromTransfer(handle.curl);
    // The second import takes nothing more out of the store.
    EXPECT_EQ(storeLines(handle.curl).size(), DocumentCookieJar::maximumEntriesPerDomain + 1);
}
