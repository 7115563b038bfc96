/*
 * Checks the GVariant messages that pass between processes. Each message struct is encoded, held
 * by a VariantRef so the floating result is sunk and later freed, then decoded and compared field
 * by field. A second test gives the decoders payloads of the wrong shape, a null pointer, and enum
 * bytes they refuse, and expects an empty result each time. It also checks that window kind names
 * match only in the exact case.
 */
#include "ProcessProtocol.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace quillorbit;
using namespace quillorbit::protocol;

namespace {

// g_variant_ref_sink takes ownership of a floating reference, or adds a reference to one that
// isn't floating, and the destructor drops it. Each encoded payload is therefore freed when its
// test scope ends.
struct VariantRef {
    explicit VariantRef(GVariant* v) : m_variant(g_variant_ref_sink(v)) { }
    ~VariantRef() { g_variant_unref(m_variant); }
    GVariant* get() const { return m_variant; }
    GVariant* m_variant;
};

} // namespace

TEST(ProcessProtocol, RoundTrip)
{
    VariantRef create(encode(CreateWindow { 7, WindowKind::Display, { -1280, 0, 0, 1024 } }));
    auto c = decodeCreateWindow(create.get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->handle, 7u);
    EXPECT_EQ(c->kind, WindowKind::Display);
    EXPECT_EQ(c->rect, (ScreenRect { -1280, 0, 0, 1024 }));

    VariantRef load(encode(LoadHtml { 2, "<html>大屏幕</html>", "file:///x/" }));
    auto l = decodeLoadHtml(load.get());
    ASSERT_TRUE(l);
    EXPECT_EQ(l->html, "<html>大屏幕</html>");
    EXPECT_EQ(l->baseUri, "file:///x/");

    // The expected values show that screenRect(1) is the first listed geometry moved left by
    // originX: 0 - 1280 = -1280 and 1280 - 1280 = 0, giving { -1280, 0, 0, 1024 }.
    MonitorList monitors(std::vector<MonitorGeometry> { { { 0, 0, 1280, 1024 }, false }, { { 1280, 0, 3200, 1080 }, true } });
    // 0x1'0000'0007 needs more than 32 bits, so a login page id cut to 32 bits would read back as
    // 7 and fail the check below.
    VariantRef init(encode(ExtensionInit { monitors, { "w", "f:1", "s" }, 0x1'0000'0007 }));
    auto i = decodeExtensionInit(init.get());
    ASSERT_TRUE(i);
    EXPECT_EQ(i->monitors.count(), 2);
    EXPECT_EQ(i->monitors.screenRect(1), (ScreenRect { -1280, 0, 0, 1024 }));
    EXPECT_EQ(i->monitors.originX(), 1280);
    EXPECT_EQ(i->hosts.feed, "f:1");
    EXPECT_EQ(i->loginPageId, 0x1'0000'0007u);

    // Page ids are 64-bit: the whole id comes through.
    VariantRef kind(encode(PageKind { 3, WindowKind::Feed, 0xFFFF'FFFF'0000'0002 }));
    auto k = decodePageKind(kind.get());
    ASSERT_TRUE(k);
    // Comparing the fields as tuples checks handle, kind and the full 64-bit page id in one
    // assertion, whose failure message shows all three.
    EXPECT_EQ((std::tuple { k->handle, k->kind, k->pageId }), (std::tuple { 3u, WindowKind::Feed, 0xFFFF'FFFF'0000'0002u }));

    VariantRef box(encode(MessageBoxRequest { MessageBoxKind::Confirm, "确定要退出程序吗？" }));
    auto b = decodeMessageBoxRequest(box.get());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->kind, MessageBoxKind::Confirm);
    EXPECT_EQ(b->text, "确定要退出程序吗？");
    VariantRef answer(encode(MessageBoxAnswer { true }));
    // The answer is decoded twice, once to check that it is present and once to read confirmed;
    // decoding does not use up the variant.
    ASSERT_TRUE(decodeMessageBoxAnswer(answer.get()));
    EXPECT_TRUE(decodeMessageBoxAnswer(answer.get())->confirmed);
}

TEST(ProcessProtocol, RefusesOtherPayloads)
{
    VariantRef wrong(g_variant_new("(s)", "x"));
    EXPECT_FALSE(decodeCreateWindow(wrong.get()));
    EXPECT_FALSE(decodeShowWindow(wrong.get()));
    EXPECT_FALSE(decodePageKind(nullptr));
    // This payload has the PageKind layout but a kind byte the decoder rejects, so shape alone is
    // not enough to decode.
    VariantRef badKind(g_variant_new("(uyt)", 1u, 9, G_GUINT64_CONSTANT(5)));
    EXPECT_FALSE(decodePageKind(badKind.get()));
    // Likewise a message box payload with a kind byte outside those the decoder takes.
    VariantRef badBox(g_variant_new("(ys)", 2, "x"));
    EXPECT_FALSE(decodeMessageBoxRequest(badBox.get()));
    EXPECT_FALSE(decodeMessageBoxAnswer(wrong.get()));
    EXPECT_EQ(windowKindFromName("feed"), WindowKind::Feed);
    // Name lookup is case-sensitive: "feed" maps to Feed, while "Feed" gives no kind.
    EXPECT_FALSE(windowKindFromName("Feed"));
}
