#include "EncodeUrlBytesGbk.h"

#include "TextEncodingRegistry.h"
#include "UrlHostNames.h"

#include <gtest/gtest.h>

using namespace quillorbit;

namespace {

// The bytes before the NUL, checking that the output ends with exactly one NUL.
std::string encode(std::u16string_view url, TextEncoding encoding)
{
    UrlByteBuffer output;
    encodeUrlBytesGbk(url, encoding, output);
    EXPECT_FALSE(output.isEmpty());
    if (output.isEmpty())
        return { };
    EXPECT_EQ(output[output.size() - 1], '\0');
    return std::string(output.data(), output.size() - 1);
}

std::string encode(std::u16string_view url, const char* encodingName)
{
    return encode(url, lookupTextEncoding(encodingName));
}

struct EncodeCase {
    const char* label;
    std::u16string_view url;
    const char* encoding;
    std::string_view bytes;
};

TEST(EncodeUrlBytesGbk, WholeOrSplit)
{
    static const EncodeCase cases[] = {
        { "path, UTF-8 page", u"/中文", "UTF-8", "/\xD6\xD0\xCE\xC4" },
        { "path, GBK page", u"/中文", "GBK", "/\xD6\xD0\xCE\xC4" },
        { "path, Latin page", u"/中文", "windows-1252", "/\xD6\xD0\xCE\xC4" },
        { "path, no encoding", u"/中文", "no-such-encoding", "/\xD6\xD0\xCE\xC4" },
        { "query, UTF-8 page", u"/中文?q=中", "UTF-8", "/\xD6\xD0\xCE\xC4?q=\xE4\xB8\xAD" },
        { "query, UTF-16 page", u"/中文?q=中", "UTF-16", "/\xD6\xD0\xCE\xC4?q=\xE4\xB8\xAD" },
        { "query, UTF-7 page", u"/中文?q=中", "UTF-7", "/\xD6\xD0\xCE\xC4?q=\xE4\xB8\xAD" },
        { "query, GB2312 page", u"/中文?q=中", "GB2312", "/\xD6\xD0\xCE\xC4?q=\xD6\xD0" },
        { "query, GBK page", u"/中文?q=中", "GBK", "/\xD6\xD0\xCE\xC4?q=\xD6\xD0" },
        { "query, x-euc-cn page", u"/中文?q=中", "x-euc-cn", "/\xD6\xD0\xCE\xC4?q=\xD6\xD0" },
        { "query, Shift_JIS page", u"/中?q=中", "Shift_JIS", "/\xD6\xD0?q=\x92\x86" },
        { "query, Latin page", u"/é?q=é", "windows-1252", "/\xA8\xA6?q=\xE9" },
        { "query, no encoding", u"/中?q=中", "no-such-encoding", "/\xD6\xD0?q=\xD6\xD0" },
        // GB18030 is not GBK: the query is split off and holds the euro sign that GBK lacks.
        { "query, GB18030 page", u"/€?€", "GB18030", "/%26%238364%3B?\xA2\xE3" },
        { "fragment, UTF-8 page", u"/中#段", "UTF-8", "/\xD6\xD0#\xE6\xAE\xB5" },
        { "'#' before '?'", u"/a#b?中", "UTF-8", "/a#b?\xE4\xB8\xAD" },
        { "'?' before '#'", u"/中?a#段", "UTF-8", "/\xD6\xD0?a#\xE6\xAE\xB5" },
        { "empty GBK piece", u"?中", "UTF-8", "?\xE4\xB8\xAD" },
        { "javascript:", u"javascript:alert('中')", "UTF-8", "javascript:alert('\xD6\xD0')" },
        { "JavaScript:", u"JavaScript:alert('中?中')", "UTF-8", "JavaScript:alert('\xD6\xD0?\xD6\xD0')" },
        { "data:", u"data:text/plain,中?中", "UTF-8", "data:text/plain,\xD6\xD0?\xD6\xD0" },
        { "mailto:", u"mailto:?subject=中", "UTF-8", "mailto:?subject=\xD6\xD0" },
        { "scheme not at the start", u" javascript:中?中", "UTF-8", " javascript:\xD6\xD0?\xE4\xB8\xAD" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(encode(test.url, test.encoding), test.bytes);
    }
}

TEST(EncodeUrlBytesGbk, CharactersAnEncodingCannotHold)
{
    static const EncodeCase cases[] = {
        { "euro sign in GBK", u"/€", "UTF-8", "/%26%238364%3B" },
        { "euro sign in windows-1252", u"/a?€", "windows-1252", "/a?\x80" },
        { "zero-width space in GBK", u"/a\u200Bb", "UTF-8", "/a%26%238203%3Bb" },
        { "soft hyphen in GBK", u"/\u00AD", "UTF-8", "/%26%23173%3B" },
        { "zero-width space in UTF-8", u"?\u200B", "UTF-8", "?\xE2\x80\x8B" },
        { "astral character in GBK", u"/😀", "UTF-8", "/%26%23128512%3B" },
        { "astral character in UTF-8", u"?😀", "UTF-8", "?\xF0\x9F\x98\x80" },
        { "Chinese in windows-1252", u"/a?中", "windows-1252", "/a?%26%2320013%3B" },
        { "unpaired lead surrogate", u"/\xD800x", "UTF-8", "/%26%2355296%3Bx" },
        { "unpaired trail surrogate in UTF-8", u"/中?\xDC00", "UTF-8", "/\xD6\xD0?%26%2356320%3B" },
        { "lead surrogate at the end", u"/中\xD83D", "UTF-8", "/\xD6\xD0%26%2355357%3B" },
        // The reference between shifted runs goes out in ASCII mode.
        { "stateful encoding", u"/a?中€中", "ISO-2022-JP", "/a?\x1B$BCf\x1B(B%26%238364%3B\x1B$BCf\x1B(B" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(encode(test.url, test.encoding), test.bytes);
    }
}

TEST(EncodeUrlBytesGbk, HostNames)
{
    static const EncodeCase cases[] = {
        { "international host", u"http://中文.com/中", "UTF-8", "http://xn--fiq228c.com/\xD6\xD0" },
        { "host with port", u"https://中文.com:8080/", "UTF-8", "https://xn--fiq228c.com:8080/" },
        { "host ending the string", u"ws://中文.com", "UTF-8", "ws://xn--fiq228c.com" },
        { "host after user", u"http://用户@中文.com/", "UTF-8", "http://\xD3\xC3\xBB\xA7@xn--fiq228c.com/" },
        // The ':' of the password comes before the '@', so the host step takes "u" for the host.
        { "user and password", u"http://u:p@中文.com/", "UTF-8", "http://u:p@\xD6\xD0\xCE\xC4.com/" },
        { "refused host left out", u"http://中\uFFFD.com/a", "UTF-8", "http:///a" },
        { "ASCII host, Chinese path", u"http://example.com/中", "UTF-8", "http://example.com/\xD6\xD0" },
        { "no \"//\" after the scheme", u"http:中文.com", "UTF-8", "http:\xD6\xD0\xCE\xC4.com" },
        { "scheme-relative", u"//中文.com/", "UTF-8", "//\xD6\xD0\xCE\xC4.com/" },
        { "mailto, two addresses", u"mailto:张三@中文.com,李四@例子.cn?subject=中", "UTF-8",
            "mailto:\xD5\xC5\xC8\xFD@xn--fiq228c.com,\xC0\xEE\xCB\xC4@xn--fsqu00a.cn?subject=\xD6\xD0" },
        { "mailto, angle brackets", u"MAILTO:<a@中文.com>", "UTF-8", "MAILTO:<a@xn--fiq228c.com>" },
        { "mailto, quoted '@'", u"mailto:\"a@中\"@中文.com", "UTF-8", "mailto:\"a@\xD6\xD0\"@xn--fiq228c.com" },
        { "mailto, '@' after '?'", u"mailto:a?cc=b@中文.com", "UTF-8", "mailto:a?cc=b@\xD6\xD0\xCE\xC4.com" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(encode(test.url, test.encoding), test.bytes);
    }
}

TEST(EncodeUrlBytesGbk, HostNamesPastTheConversionLimitStayAsTheyAre)
{
    auto urlWithHost = [](size_t hostLength) {
        return u"http://" + std::u16string(hostLength, u'中') + u"/";
    };
    // 2048 units are converted, and this single over-long label is refused.
    EXPECT_EQ(encode(urlWithHost(kMaximumConvertedHostNameLength), "UTF-8"), "http:///");

    std::string gbkHost;
    for (size_t i = 0; i <= kMaximumConvertedHostNameLength; ++i)
        gbkHost += "\xD6\xD0";
    EXPECT_EQ(encode(urlWithHost(kMaximumConvertedHostNameLength + 1), "UTF-8"), "http://" + gbkHost + "/");
}

TEST(EncodeUrlBytesGbk, LongStringsGrowOnTheHeap)
{
    // "/" and 255 characters of two bytes, with the NUL: exactly the output's own room.
    UrlByteBuffer output;
    encodeUrlBytesGbk(u"/" + std::u16string(255, u'中'), utf8Encoding(), output);
    EXPECT_EQ(output.size(), 512u);
    EXPECT_FALSE(output.usesHeap());

    encodeUrlBytesGbk(u"/" + std::u16string(256, u'中'), utf8Encoding(), output);
    EXPECT_EQ(output.size(), 514u);
    EXPECT_TRUE(output.usesHeap());

    std::u16string huge = u"/" + std::u16string(100000, u'中') + u"?" + std::u16string(100000, u'\uFFFF');
    std::string bytes = encode(huge, "UTF-8");
    ASSERT_EQ(bytes.size(), 1 + 200000 + 1 + 100000 * 3);
    EXPECT_EQ(bytes.substr(199999, 4), "\xD6\xD0?\xEF");

    // Every unit unencodable: each becomes a 14-byte reference.
    bytes = encode(std::u16string(100000, u'\uFFFF'), "GBK");
    ASSERT_EQ(bytes.size(), 100000u * 14);
    EXPECT_EQ(bytes.substr(bytes.size() - 14), "%26%2365535%3B");
}

} // namespace
