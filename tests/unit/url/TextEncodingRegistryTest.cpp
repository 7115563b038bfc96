#include "TextEncodingRegistry.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

using namespace quillorbit;

namespace {

struct NameCase {
    const char* name;
    const char* canonical; // nullptr: no encoding
};

TEST(TextEncodingRegistry, NamesAndTheirCanonicalNames)
{
    static const NameCase cases[] = {
        // GBK and the names pages give it; ICU would take several of these for EUC-CN.
        { "GBK", "GBK" },
        { "gbk", "GBK" },
        { "GB2312", "GBK" },
        { "gb2312", "GBK" },
        { "GB_2312-80", "GBK" },
        { "cn-gb", "GBK" },
        { "csgb231280", "GBK" },
        { "x-euc-cn", "GBK" },
        { "x-gbk", "GBK" },
        { "EUC-CN", "GBK" },
        { "windows-936", "GBK" },
        { " gb2312\t", "GBK" },
        // GB18030 is an encoding of its own.
        { "GB18030", "GB18030" },
        { "UTF-8", "UTF-8" },
        { "utf8", "UTF-8" },
        { "ISO-8859-1", "windows-1252" },
        { "us-ascii", "windows-1252" },
        { "Shift_JIS", "Shift_JIS" },
        { "big5", "Big5" },
        { "euc-kr", "EUC-KR" },
        { "koi8-r", "KOI8-R" },
        { "UTF-16", "UTF-16LE" },
        { "", nullptr },
        { "gb 2312", nullptr },
        { "no-such-encoding", nullptr },
        { "GB2312GB2312GB2312GB2312GB2312GB2312GB2312GB2312GB2312GB2312GB2312", nullptr },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TextEncoding encoding = lookupTextEncoding(test.name);
        if (!test.canonical) {
            EXPECT_FALSE(encoding.isValid());
            continue;
        }
        ASSERT_TRUE(encoding.isValid());
        EXPECT_EQ(encoding.name(), test.canonical);
        EXPECT_EQ(encoding == gbkEncoding(), std::string_view(test.canonical) == "GBK");
    }
}

TEST(TextEncodingRegistry, WideAndShiftingEncodingsAreWrittenAsUtf8InUrls)
{
    for (const char* name : { "UTF-16", "UTF-16BE", "utf-16le", "UTF-32", "UTF-32BE", "UTF-7" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lookupTextEncoding(name).urlEncoding(), utf8Encoding());
    }
    for (const char* name : { "GBK", "GB18030", "windows-1252", "Shift_JIS" })
        EXPECT_EQ(lookupTextEncoding(name).urlEncoding(), lookupTextEncoding(name));
}

// A typo in a converter name would make every URL of such a page fall back to character references.
TEST(TextEncodingRegistry, EveryConverterOpens)
{
    for (size_t i = 0; i < textEncodingCount(); ++i) {
        TextEncoding encoding = textEncodingAt(i);
        SCOPED_TRACE(encoding.name());
        EXPECT_EQ(encoding.index(), i);
        EXPECT_EQ(lookupTextEncoding(encoding.name()), encoding);
        UErrorCode error = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(encoding.converterName(), &error);
        EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
        ucnv_close(converter);
    }
}

} // namespace
