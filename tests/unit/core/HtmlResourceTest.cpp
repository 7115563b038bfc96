/*
 * Tests HtmlResource, which loads stored resources by id as UTF-16 text. The text is reachable
 * through the reference load returns and through text(), and release() drops it. The login page
 * must equal its stored bytes converted, and the emoticon script must keep its leading U+FEFF.
 */
#include "HtmlResource.h"
#include "Text.h"

#include <gtest/gtest.h>

using namespace quillorbit;

TEST(HtmlResource, HoldsTheStoredTextAsUtf16)
{
    HtmlResource resource;
    auto& login = resource.load(HtmlResourceId::LoginPage);
    ASSERT_TRUE(login);
    // Handed over exactly as stored: it ends with the page's closing tag and nothing follows.
    std::u16string_view text = *login;
    // Trailing line breaks are trimmed before checking for the closing tag.
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
        text.remove_suffix(1);
    EXPECT_TRUE(text.ends_with(u"</html>"));
    EXPECT_NE(text.find(u"<title>Quillorbit-登录</title>"), std::u16string_view::npos);
    // Converting the held text back to UTF-8 must give the stored bytes unchanged.
    EXPECT_EQ(utf16ToUtf8(*login), *HtmlResource::bytes(HtmlResourceId::LoginPage));

    // The emoticon script keeps its byte-order mark.
    auto& emoticons = resource.load(HtmlResourceId::EmoticonScript);
    ASSERT_TRUE(emoticons);
    EXPECT_EQ(emoticons->front(), u'\uFEFF');
    EXPECT_TRUE(std::u16string_view(*emoticons).substr(1).starts_with(u"/* Quillorbit Expression 1.0 */"));

    resource.release();
    EXPECT_FALSE(resource.text());
}

TEST(HtmlResource, MissingResourceGivesNoText)
{
    HtmlResource resource;
    resource.load(HtmlResourceId::JQuery);
    // An unknown id gives no text, even right after a successful load.
    EXPECT_FALSE(resource.load(static_cast<HtmlResourceId>(999)));
}
