#pragma once

#include <functional>
#include <vector>

typedef struct _GVariant GVariant;

namespace quillorbit {

struct StoreCookie;

// The HTTP store's cookies as the program's StoreCookies message (ProcessProtocol.h), so that the web views'
// own cookie store (the display page's) can follow the built-in pages' store. Floating reference.
GVariant* storeCookiesToVariant(const StoreCookie* firstCookie);

// After each import into the shared jar, hands the store's cookies to send when they changed since
// the last time. The web process extension sends them to the program, which adds them to WebKit's
// cookie manager.
void forwardStoreCookiesAfterImports(std::function<void(GVariant*)> send);

} // namespace quillorbit
