/*
 * Checks fillPageAttributes on a page with empty data-domain and data-screens attributes on its
 * main element, plus a second empty data-domain on a nested paragraph. Each case gives name and
 * value pairs and the exact page expected back.
 */
#include "PageAttributes.h"

#include <gtest/gtest.h>

using namespace quillorbit;

TEST(PageAttributes, FillsOrTakesOutEachEmptyAttributeOnce)
{
    // data-domain appears twice, but every expected page changes only the first one, so the
    // paragraph's attribute shows that each name is filled or removed once.
    const std::string page = R"(<main data-domain="" data-screens=""><p data-domain="">)";
    // A value is escaped as attribute text: a quote, angle brackets and an apostrophe become
    // entities, and an existing "&amp;" becomes "&amp;amp;". A nullopt value removes the attribute
    // together with its leading space. An empty value, or a name the page lacks, leaves the page
    // unchanged.
    struct {
        const char* label;
        std::vector<PageAttribute> attributes;
        const char* expected;
    } cases[] = {
        { "hosts", { { "data-domain", "web.example:8080" }, { "data-screens", "0,2" } },
            R"(<main data-domain="web.example:8080" data-screens="0,2"><p data-domain="">)" },
        { "IPv6 and non-ASCII text", { { "data-domain", "[::1]:80" }, { "data-screens", "中$" } },
            R"(<main data-domain="[::1]:80" data-screens="中$"><p data-domain="">)" },
        { "text that tries to end the attribute or the element",
            { { "data-domain", R"(a"><script>x</script>)" }, { "data-screens", "'&amp;" } },
            R"(<main data-domain="a&quot;&gt;&lt;script&gt;x&lt;/script&gt;" data-screens="&#39;&amp;amp;"><p data-domain="">)" },
        { "no value takes the attribute out", { { "data-domain", "w" }, { "data-screens", std::nullopt } },
            R"(<main data-domain="w"><p data-domain="">)" },
        { "an attribute the page lacks", { { "data-other", "x" } }, R"(<main data-domain="" data-screens=""><p data-domain="">)" },
        { "an empty value", { { "data-domain", "" } }, R"(<main data-domain="" data-screens=""><p data-domain="">)" },
    };
    for (auto& test : cases)
        EXPECT_EQ(fillPageAttributes(page, test.attributes), test.expected) << test.label;
}
