#pragma once

#include "GObjectPtr.h"

#include <memory>
#include <string>
#include <webkit2/webkit2.h>

namespace quillorbit {

struct ImageCacheIndex;

// The program's end of the image route (ImageRoute.h): answers quillorbit-image: requests by fetching the
// original address, decoding a DDS or TGA answer into a PNG and handing every other answer on unchanged.
// The fetch follows no redirect (the web process routes only the last request of a chain), carries the
// cookies of WebKit's cookie manager and gives the answer's cookies back to it, keeps its own HTTP cache,
// and uses the system's proxy settings and certificate checks, as WebKit's network session does.
class ImageScheme {
public:
    // Registers the scheme on the context, which then owns the handler; the cache lives in cacheFolder.
    static void registerOn(WebKitWebContext*, const std::string& cacheFolder);

    ~ImageScheme();
    ImageScheme(const ImageScheme&) = delete;
    ImageScheme& operator=(const ImageScheme&) = delete;

private:
    ImageScheme(WebKitWebContext*, const std::string& cacheFolder);

    static void requestStarted(WebKitURISchemeRequest*, gpointer self);

    WebKitCookieManager* m_cookies;
    GObjectPtr<SoupSession> m_session;
    std::shared_ptr<ImageCacheIndex> m_cacheIndex;
    // WebKit's own rule for cookies of other sites, asked for once; shared with the answer, which may
    // come after this handler is gone.
    std::shared_ptr<WebKitCookieAcceptPolicy> m_acceptPolicy;
};

} // namespace quillorbit
