/*
 * Encodes and decodes each message between the host and the web process extension as a GVariant
 * tuple. Every decoder first checks the payload's exact type string, so a null or mismatched
 * payload yields nullopt (or an empty cookie list) instead of a partial message, and only then
 * unpacks it with g_variant_get. Kind bytes are checked against the three window kind names, or
 * against the highest message box kind, before being cast back to enums. Strings read with the
 * borrowing "&s" form are copied into std::string members before the function returns.
 */
#include "ProcessProtocol.h"

#include <array>
#include <vector>

namespace quillorbit::protocol {

namespace {

// Indexed by the WindowKind value (Login 0, Feed 1, Display 2), so this order must match the enum.
constexpr std::array<const char*, 3> kKindNames { "login", "feed", "display" };

bool hasType(GVariant* payload, const char* type)
{
    return payload && g_variant_is_of_type(payload, G_VARIANT_TYPE(type));
}

// Rejects any byte past the last name, such as 3, so a decoded kind always has a name.
std::optional<WindowKind> kindFromIndex(guchar index)
{
    if (index >= kKindNames.size())
        return std::nullopt;
    return static_cast<WindowKind>(index);
}

} // namespace

const char* windowKindName(WindowKind kind)
{
    return kKindNames[static_cast<size_t>(kind)];
}

// Exact, case-sensitive match, so "Login" gives nullopt.
std::optional<WindowKind> windowKindFromName(std::string_view name)
{
    for (size_t i = 0; i < kKindNames.size(); ++i) {
        if (name == kKindNames[i])
            return static_cast<WindowKind>(i);
    }
    return std::nullopt;
}

GVariant* encode(const CreateWindow& m)
{
    // The kind travels as one byte ('y') holding its enum value.
    return g_variant_new("(uyiiii)", m.handle, static_cast<guchar>(m.kind), m.rect.left, m.rect.top, m.rect.right, m.rect.bottom);
}

std::optional<CreateWindow> decodeCreateWindow(GVariant* p)
{
    if (!hasType(p, "(uyiiii)"))
        return std::nullopt;
    CreateWindow m {};
    guchar kind;
    // The type was checked above, so this unpack matches the payload. kind is read into a guchar
    // because 'y' writes one byte, not into the enum.
    g_variant_get(p, "(uyiiii)", &m.handle, &kind, &m.rect.left, &m.rect.top, &m.rect.right, &m.rect.bottom);
    auto parsed = kindFromIndex(kind);
    if (!parsed)
        return std::nullopt;
    m.kind = *parsed;
    return m;
}

GVariant* encode(const LoadHtml& m)
{
    return g_variant_new("(uss)", m.handle, m.html.c_str(), m.baseUri.c_str());
}

std::optional<LoadHtml> decodeLoadHtml(GVariant* p)
{
    if (!hasType(p, "(uss)"))
        return std::nullopt;
    const char* html;
    const char* base;
    LoadHtml m {};
    // '&s' yields pointers into p's own data, valid only while p lives, and the assignments below
    // copy them.
    g_variant_get(p, "(u&s&s)", &m.handle, &html, &base);
    m.html = html;
    m.baseUri = base;
    return m;
}

GVariant* encode(const LoadUri& m) { return g_variant_new("(us)", m.handle, m.uri.c_str()); }

std::optional<LoadUri> decodeLoadUri(GVariant* p)
{
    if (!hasType(p, "(us)"))
        return std::nullopt;
    const char* uri;
    LoadUri m {};
    g_variant_get(p, "(u&s)", &m.handle, &uri);
    m.uri = uri;
    return m;
}

GVariant* encode(const ShowWindow& m) { return g_variant_new("(ub)", m.handle, m.show); }

std::optional<ShowWindow> decodeShowWindow(GVariant* p)
{
    if (!hasType(p, "(ub)"))
        return std::nullopt;
    gboolean show;
    ShowWindow m {};
    // 'b' writes a gboolean, which is wider than bool, so it goes through a local.
    g_variant_get(p, "(ub)", &m.handle, &show);
    m.show = show;
    return m;
}

GVariant* encode(const MoveToScreen& m) { return g_variant_new("(ui)", m.handle, m.screen); }

std::optional<MoveToScreen> decodeMoveToScreen(GVariant* p)
{
    if (!hasType(p, "(ui)"))
        return std::nullopt;
    MoveToScreen m {};
    g_variant_get(p, "(ui)", &m.handle, &m.screen);
    return m;
}

GVariant* encode(const DestroyWindow& m) { return g_variant_new("(u)", m.handle); }

std::optional<DestroyWindow> decodeDestroyWindow(GVariant* p)
{
    if (!hasType(p, "(u)"))
        return std::nullopt;
    DestroyWindow m {};
    g_variant_get(p, "(u)", &m.handle);
    return m;
}

GVariant* encode(const BeginDrag& m) { return g_variant_new("(u)", m.handle); }

std::optional<BeginDrag> decodeBeginDrag(GVariant* p)
{
    if (!hasType(p, "(u)"))
        return std::nullopt;
    BeginDrag m {};
    g_variant_get(p, "(u)", &m.handle);
    return m;
}

GVariant* encode(const OpenBrowser& m) { return g_variant_new("(s)", m.uri.c_str()); }

std::optional<OpenBrowser> decodeOpenBrowser(GVariant* p)
{
    if (!hasType(p, "(s)"))
        return std::nullopt;
    const char* uri;
    g_variant_get(p, "(&s)", &uri);
    return OpenBrowser { uri };
}

GVariant* encode(const MessageBoxRequest& m) { return g_variant_new("(ys)", static_cast<guchar>(m.kind), m.text.c_str()); }

std::optional<MessageBoxRequest> decodeMessageBoxRequest(GVariant* p)
{
    if (!hasType(p, "(ys)"))
        return std::nullopt;
    guchar kind;
    const char* text;
    g_variant_get(p, "(y&s)", &kind, &text);
    // Alert is 0 and Confirm is 1; any higher byte names no known box and drops the whole message.
    if (kind > static_cast<guchar>(MessageBoxKind::Confirm))
        return std::nullopt;
    return MessageBoxRequest { static_cast<MessageBoxKind>(kind), text };
}

GVariant* encode(const MessageBoxAnswer& m) { return g_variant_new("(b)", m.confirmed); }

std::optional<MessageBoxAnswer> decodeMessageBoxAnswer(GVariant* p)
{
    if (!hasType(p, "(b)"))
        return std::nullopt;
    gboolean confirmed;
    g_variant_get(p, "(b)", &confirmed);
    return MessageBoxAnswer { bool(confirmed) };
}

GVariant* encode(const PageKind& m) { return g_variant_new("(uyt)", m.handle, static_cast<guchar>(m.kind), m.pageId); }

std::optional<PageKind> decodePageKind(GVariant* p)
{
    if (!hasType(p, "(uyt)"))
        return std::nullopt;
    PageKind m {};
    guchar kind;
    guint64 pageId;
    // 't' writes a guint64, so it is read through a local before being stored in pageId.
    g_variant_get(p, "(uyt)", &m.handle, &kind, &pageId);
    m.pageId = pageId;
    auto parsed = kindFromIndex(kind);
    if (!parsed)
        return std::nullopt;
    m.kind = *parsed;
    return m;
}

GVariant* encode(const WindowDestroyed& m) { return g_variant_new("(u)", m.handle); }

std::optional<WindowDestroyed> decodeWindowDestroyed(GVariant* p)
{
    if (!hasType(p, "(u)"))
        return std::nullopt;
    WindowDestroyed m {};
    g_variant_get(p, "(u)", &m.handle);
    return m;
}

// A wrong or null payload and an empty cookie array both give an empty vector.
std::vector<StoredCookie> decodeStoreCookies(GVariant* p)
{
    std::vector<StoredCookie> cookies;
    if (!hasType(p, kStoreCookiesType))
        return cookies;
    GVariantIter iter;
    g_variant_iter_init(&iter, p);
    const char *name, *value, *domain, *path;
    gboolean hostOnly, secure, httpOnly;
    gint64 expires;
    while (g_variant_iter_next(&iter, "(&s&s&s&sbbbx)", &name, &value, &domain, &path, &hostOnly, &secure, &httpOnly, &expires))
        cookies.push_back({ name, value, domain, path, bool(hostOnly), bool(secure), bool(httpOnly), expires });
    return cookies;
}

// (count, primary, others, originX, originY, web, feed, static)
GVariant* encode(const ExtensionInit& m)
{
    // The others array is built first so the builder itself can be passed to g_variant_new, which
    // ends it and takes its contents.
    GVariantBuilder others;
    g_variant_builder_init(&others, G_VARIANT_TYPE("a(iiii)"));
    for (auto& r : m.monitors.others())
        g_variant_builder_add(&others, "(iiii)", r.left, r.top, r.right, r.bottom);
    auto& p = m.monitors.primary();
    // This format and the one in decodeExtensionInit must stay identical; changing one makes every
    // payload from the other fail hasType.
    return g_variant_new("(i(iiii)a(iiii)iissst)", m.monitors.count(), p.left, p.top, p.right, p.bottom, &others,
        m.monitors.originX(), m.monitors.originY(), m.hosts.web.c_str(), m.hosts.feed.c_str(), m.hosts.staticHost.c_str(),
        static_cast<guint64>(m.loginPageId));
}

std::optional<ExtensionInit> decodeExtensionInit(GVariant* p)
{
    if (!hasType(p, "(i(iiii)a(iiii)iissst)"))
        return std::nullopt;
    int32_t count, originX, originY;
    guint64 loginPageId;
    ScreenRect primary;
    GVariantIter* others;
    const char *web, *feed, *staticHost;
    // others receives a newly allocated iterator over the array, released with g_variant_iter_free
    // below.
    g_variant_get(p, "(i(iiii)a(iiii)ii&s&s&st)", &count, &primary.left, &primary.top, &primary.right, &primary.bottom,
        &others, &originX, &originY, &web, &feed, &staticHost, &loginPageId);
    std::vector<ScreenRect> rects;
    ScreenRect r;
    while (g_variant_iter_next(others, "(iiii)", &r.left, &r.top, &r.right, &r.bottom))
        rects.push_back(r);
    g_variant_iter_free(others);
    ExtensionInit m;
    // fill sorts the received rectangles again and keeps count as sent instead of recounting them.
    m.monitors.fill(count, primary, std::move(rects), originX, originY);
    m.hosts = { web, feed, staticHost };
    m.loginPageId = loginPageId;
    return m;
}

} // namespace quillorbit::protocol
