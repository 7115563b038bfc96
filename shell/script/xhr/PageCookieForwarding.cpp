/*
 * Turns the HTTP store's cookie list into one GVariant array and, after each import into the
 * shared document jar, passes it on only when it differs from the array sent last.
 * storeCookiesToVariant walks the linked list of cookies. forwardStoreCookiesAfterImports installs
 * the jar's import observer, which keeps the last array in state shared by the observer's copies.
 */
#include "PageCookieForwarding.h"

#include "CurlCookieStore.h"
#include "DocumentCookieJar.h"
#include "GObjectPtr.h"
#include "ProcessProtocol.h"

#include <glib.h>

#include <memory>

namespace quillorbit {



GVariant* storeCookiesToVariant(const StoreCookie* firstCookie)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE(protocol::kStoreCookiesType));
    for (const StoreCookie* cookie = firstCookie; cookie; cookie = cookie->next.get()) {
        // GVariant strings must be UTF-8; the store's bytes may not be.
        auto valid = [](const std::string& bytes) { return GCharPtr(g_utf8_make_valid(bytes.data(), bytes.size())); };
        auto name = valid(cookie->name);
        auto value = valid(cookie->value);
        // A cookie without a domain goes out with an empty one, and one without a path goes out
        // with "/".
        auto domain = valid(cookie->domain.value_or(""));
        auto path = valid(cookie->path.value_or("/"));
        g_variant_builder_add(&builder, "(ssssbbbx)", name.get(), value.get(), domain.get(), path.get(), cookie->hostOnly, cookie->secure, cookie->httpOnly,
            static_cast<gint64>(cookie->expires));
    }
    return g_variant_builder_end(&builder);
}

void forwardStoreCookiesAfterImports(std::function<void(GVariant*)> send)
{
    auto lastSent = std::make_shared<GVariantPtr>();
    DocumentCookieJar::shared().setImportObserver([send = std::move(send), lastSent](const StoreCookie* firstCookie) {
        // g_variant_ref_sink takes the floating reference, so cookies owns it. The first import
        // always sends, since lastSent starts empty.
        GVariantPtr cookies(g_variant_ref_sink(storeCookiesToVariant(firstCookie)));
        if (*lastSent && g_variant_equal(lastSent->get(), cookies.get()))
            return;
        *lastSent = std::move(cookies);
        send(lastSent->get());
    });
}

} // namespace quillorbit
