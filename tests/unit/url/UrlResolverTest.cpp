#include "TextConversion.h"
#include "UrlResolver.h"

#include <gtest/gtest.h>

using namespace quillorbit;

namespace {

constexpr std::string_view s_pageUrl = "http://example.com/dir/page.html?x#y";

struct ResolveCase {
    const char* label;
    std::u16string_view url;
    std::string_view encoding;
    const char* resolved; // nullptr: invalid
};

void expectResolved(const ResolveCase& test, std::string_view base = s_pageUrl)
{
    SCOPED_TRACE(test.label);
    ResolvedUrl url = resolveUrl(test.url, base, test.encoding);
    if (!test.resolved) {
        EXPECT_FALSE(url.isValid()) << url.string();
        EXPECT_TRUE(url.string().empty());
        return;
    }
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.string(), test.resolved);
}

TEST(UrlResolver, NonASCIIStringsAgainstAnHttpPage)
{
    static const ResolveCase cases[] = {
        { "path, UTF-8 page", u"/中文", "UTF-8", "http://example.com/%D6%D0%CE%C4" },
        { "path, GBK page", u"/中文", "GBK", "http://example.com/%D6%D0%CE%C4" },
        { "path, Latin page", u"/中文", "ISO-8859-1", "http://example.com/%D6%D0%CE%C4" },
        { "path, no encoding given", u"/中文", "", "http://example.com/%D6%D0%CE%C4" },
        { "path, unknown encoding", u"/中文", "bogus", "http://example.com/%D6%D0%CE%C4" },
        { "query, UTF-8 page", u"/中文?q=中", "UTF-8", "http://example.com/%D6%D0%CE%C4?q=%E4%B8%AD" },
        { "query, UTF-16 page", u"/中文?q=中", "UTF-16", "http://example.com/%D6%D0%CE%C4?q=%E4%B8%AD" },
        { "query, GB2312 page", u"/中文?q=中", "GB2312", "http://example.com/%D6%D0%CE%C4?q=%D6%D0" },
        { "query, GBK page", u"/中文?q=中", "gbk", "http://example.com/%D6%D0%CE%C4?q=%D6%D0" },
        { "fragment split at '#'", u"/中#段", "UTF-8", "http://example.com/%D6%D0#%E6%AE%B5" },
        { "'#' before '?'", u"/a#b?中", "UTF-8", "http://example.com/a#b?%E4%B8%AD" },
        { "javascript:", u"javascript:alert('中')", "UTF-8", "javascript:alert('%D6%D0')" },
        { "JavaScript:", u"JavaScript:alert('中')", "UTF-8", "javascript:alert('%D6%D0')" },
        { "data:", u"data:text/plain,中", "UTF-8", "data:text/plain,%D6%D0" },
        { "mailto:", u"mailto:?subject=中", "UTF-8", "mailto:?subject=%D6%D0" },
        { "empty GBK piece", u"?中", "UTF-8", "http://example.com/dir/page.html?%E4%B8%AD" },
        { "relative path", u"中/../文", "UTF-8", "http://example.com/dir/%CE%C4" },
        { "unencodable character", u"/€", "UTF-8", "http://example.com/%26%238364%3B" },
        { "backslashes", u"\\中\\a", "UTF-8", "http://example.com/%D6%D0/a" },
        { "surrounding blanks", u"  /中 文\t\n ", "UTF-8", "http://example.com/%D6%D0%20%CE%C4" },
        // The bytes are read up to the first NUL; an ASCII string never goes through that step.
        { "NUL after Chinese", std::u16string_view(u"/中\0b", 4), "UTF-8", "http://example.com/%D6%D0" },
        { "NUL in ASCII", std::u16string_view(u"/a\0b", 4), "UTF-8", "http://example.com/a%00b" },
        { "ASCII only", u"/a?b=c", "UTF-8", "http://example.com/a?b=c" },
    };
    for (const auto& test : cases)
        expectResolved(test);
}

TEST(UrlResolver, HostNames)
{
    std::u16string longHost = u"http://" + std::u16string(2049, u'中') + u"/";
    const ResolveCase cases[] = {
        { "international host", u"http://中文.com/中", "UTF-8", "http://xn--fiq228c.com/%D6%D0" },
        { "international host, port", u"ws://中文.COM:8080/中?中", "UTF-8", "ws://xn--fiq228c.com:8080/%D6%D0?%E4%B8%AD" },
        { "refused host", u"http://中\uFFFD.com/a", "UTF-8", nullptr },
        { "host past 2048 units", longHost, "UTF-8", nullptr },
        { "host the step does not see", u"//中文.com/", "UTF-8", nullptr },
        { "mailto, two addresses", u"mailto:张三@中文.com,李四@例子.cn?subject=中", "UTF-8",
            "mailto:%D5%C5%C8%FD@xn--fiq228c.com,%C0%EE%CB%C4@xn--fsqu00a.cn?subject=%D6%D0" },
    };
    for (const auto& test : cases)
        expectResolved(test);
}

TEST(UrlResolver, ASCIIStrings)
{
    static const ResolveCase cases[] = {
        { "empty", u"", "", "http://example.com/dir/page.html?x" },
        { "fragment", u"#f", "", "http://example.com/dir/page.html?x#f" },
        { "query", u"?q", "", "http://example.com/dir/page.html?q" },
        { "sibling", u"other", "", "http://example.com/dir/other" },
        { "dot segments", u"../a/./b/../c", "", "http://example.com/a/c" },
        { "escaped dot segments", u"%2E%2e/a/%2e", "", "http://example.com/a/" },
        { "above the root", u"/../..", "", "http://example.com/" },
        { "directory", u"./", "", "http://example.com/dir/" },
        { "empty segments kept", u"/a//b", "", "http://example.com/a//b" },
        { "scheme-relative", u"//Other.COM:80/x", "", "http://other.com/x" },
        { "same scheme, no slashes", u"http:x", "", "http://example.com/dir/x" },
        { "default port", u"HTTPS://Ex.com:443", "", "https://ex.com/" },
        { "explicit port", u"ws://h:8080/feed?a=1", "", "ws://h:8080/feed?a=1" },
        { "empty port", u"http://h:/", "", "http://h/" },
        { "IPv6 host", u"http://[::1]:8080/", "", "http://[::1]:8080/" },
        { "user and password", u"http://u%20:p w@h/", "", "http://u%20:p%20w@h/" },
        { "path escapes", u"/a b\"<>`{}%d6", "", "http://example.com/a%20b%22%3C%3E%60%7B%7D%d6" },
        { "query escapes", u"/?a b\"'<>`", "", "http://example.com/?a%20b%22%27%3C%3E`" },
        { "fragment escapes", u"#a b\"<>`'", "", "http://example.com/dir/page.html?x#a%20b%22%3C%3E%60'" },
        { "other scheme, query keeps '", u"foo://h/a/../b?'", "", "foo://h/b?'" },
        { "path that would read as authority", u"foo:/..//x", "", "foo:/.//x" },
        { "file", u"file:///tmp/a", "", "file:///tmp/a" },
        { "javascript keeps backslashes", u"javascript:a\\b", "", "javascript:a\\b" },
        { "space in an opaque path", u"javascript:alert(1 + 2)", "", "javascript:alert(1%20+%202)" },
        { "no host", u"http:///x", "", nullptr },
        { "space in host", u"http://a b/", "", nullptr },
        { "escape in host", u"http://a%41/", "", nullptr },
        { "port too large", u"http://h:65536/", "", nullptr },
        { "port not a number", u"http://h:8x/", "", nullptr },
        { "unclosed IPv6 host", u"http://[::1/", "", nullptr },
        { "other special scheme without slashes", u"https:x", "", nullptr },
    };
    for (const auto& test : cases)
        expectResolved(test);
}

TEST(UrlResolver, Bases)
{
    expectResolved({ "no base", u"a", "", nullptr }, "");
    expectResolved({ "invalid base", u"a", "", nullptr }, "http://");
    expectResolved({ "absolute without base", u"ws://h/中", "", "ws://h/%D6%D0" }, "");
    expectResolved({ "opaque base, path", u"a", "", nullptr }, "mailto:a@b.c");
    expectResolved({ "opaque base, fragment", u"#中", "", "mailto:a@b.c?s#%E4%B8%AD" }, "mailto:a@b.c?s#t");
    expectResolved({ "https base", u"//h/x", "", "https://h/x" }, "https://example.com/");
}

TEST(UrlResolver, PartsForTheNetworkLayers)
{
    ResolvedUrl url = resolveUrl(u"/feed/中?token=中#top", "wss://User:Secret@Feed.Example.com/", "UTF-8");
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.string(), "wss://User:Secret@feed.example.com/feed/%D6%D0?token=%E4%B8%AD#top");
    EXPECT_EQ(url.scheme(), "wss");
    EXPECT_EQ(url.user(), "User");
    EXPECT_EQ(url.password(), "Secret");
    EXPECT_EQ(url.host(), "feed.example.com");
    EXPECT_EQ(url.port(), std::nullopt);
    EXPECT_EQ(url.effectivePort(), 443);
    EXPECT_EQ(url.path(), "/feed/%D6%D0");
    EXPECT_TRUE(url.hasQuery());
    EXPECT_EQ(url.query(), "token=%E4%B8%AD");
    EXPECT_EQ(url.fragment(), "top");
    EXPECT_EQ(url.pathAndQuery(), "/feed/%D6%D0?token=%E4%B8%AD");
    EXPECT_EQ(url.withoutFragment(), "wss://User:Secret@feed.example.com/feed/%D6%D0?token=%E4%B8%AD");

    url = resolveUrl(u"http://127.0.0.1:8081", "", "");
    EXPECT_EQ(url.host(), "127.0.0.1");
    EXPECT_EQ(url.port(), 8081);
    EXPECT_EQ(url.effectivePort(), 8081);
    EXPECT_EQ(url.pathAndQuery(), "/");
    EXPECT_FALSE(url.hasQuery());
    EXPECT_FALSE(url.hasFragment());

    EXPECT_EQ(resolveUrl(u"ws://h?", "", "").query(), "");
    EXPECT_TRUE(resolveUrl(u"ws://h?", "", "").hasQuery());
    EXPECT_EQ(resolveUrl(u"ws://h", "", "").effectivePort(), 80);
    EXPECT_EQ(resolveUrl(u"about:blank", "", "").effectivePort(), 0);
}

} // namespace

TEST(UrlResolver, AbsoluteUrlsInUtf8ReadAsTheirUtf16)
{
    // The direct way for plain ASCII and the full one for the rest give what resolveUrl gives.
    const char* cases[] = {
        "http://www.host7.example.com/app/0/index.html",
        "HTTP://Example.COM:80/a/./b/../c?q=1#f",
        "  ws://127.0.0.1:18081  ",
        "http://[::1]:9/",
        "http://h/a b",
        "http://h/a\tb\n",
        "http:\\\\h\\p",
        "http://h/资料?名称=中文",
        "http://例子.测试/",
        "about:blank",
        "relative/path",
        "",
    };
    for (const char* url : cases) {
        ResolvedUrl direct = resolveAbsoluteUrl(url);
        ResolvedUrl full = resolveUrl(utf8ToUtf16(url), "", "");
        EXPECT_EQ(direct.isValid(), full.isValid()) << url;
        EXPECT_EQ(direct.string(), full.string()) << url;
        EXPECT_EQ(direct.host(), full.host()) << url;
        EXPECT_EQ(direct.path(), full.path()) << url;
    }
}
