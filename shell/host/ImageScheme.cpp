#include "ImageScheme.h"

#include "ImageRoute.h"
#include "ImageTranscoder.h"

#include <span>

namespace quillorbit {

// The cache's index is written to disk a while after answers came in, so that a later run of the
// program finds them, and once more when the handler goes.
struct ImageCacheIndex {
    GObjectPtr<SoupCache> cache;
    guint source { 0 };

    static void scheduleDump(const std::shared_ptr<ImageCacheIndex>& index)
    {
        if (index->source)
            return;
        constexpr guint delaySeconds = 10;
        index->source = g_timeout_add_seconds_full(G_PRIORITY_LOW, delaySeconds, [](gpointer data) -> gboolean {
            auto& index = *static_cast<std::shared_ptr<ImageCacheIndex>*>(data);
            index->source = 0;
            soup_cache_dump(index->cache.get());
            return G_SOURCE_REMOVE;
        }, new std::shared_ptr<ImageCacheIndex>(index), [](gpointer data) { delete static_cast<std::shared_ptr<ImageCacheIndex>*>(data); });
    }
};

namespace {

// Request headers that the fetch sets itself, or that describe the scheme request rather than the image's.
bool isOwnRequestHeader(const char* name)
{
    for (const char* own : { "Cookie", "Host", "Connection", "Accept-Encoding", "Content-Length" }) {
        if (!g_ascii_strcasecmp(name, own))
            return true;
    }
    return false;
}

// Answer headers that do not survive the trip: the body's length, coding and type are the new body's, and
// cookies go to the cookie manager, not to the engine.
bool isBodyOrCookieHeader(const char* name)
{
    for (const char* body : { "Content-Length", "Content-Encoding", "Transfer-Encoding", "Content-Type", "Set-Cookie", "Set-Cookie2" }) {
        if (!g_ascii_strcasecmp(name, body))
            return true;
    }
    return false;
}

std::string hostOf(const char* uri)
{
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    if (parsed)
        g_uri_unref(parsed);
    return host;
}

// The registrable domain, or the host itself where there is none (an IP address, localhost).
std::string siteOf(const std::string& host)
{
    const char* base = host.empty() ? nullptr : soup_tld_get_base_domain(host.c_str(), nullptr);
    return base ? base : host;
}

// One routed request, from the scheme request to its answer. Holds what it needs by reference of its own,
// so that it may outlive the handler.
struct ImageFetch {
    GObjectPtr<WebKitURISchemeRequest> request;
    GObjectPtr<SoupSession> session;
    GObjectPtr<WebKitCookieManager> cookies;
    std::shared_ptr<WebKitCookieAcceptPolicy> acceptPolicy;
    std::shared_ptr<ImageCacheIndex> cacheIndex;
    // The page's address, and the one now fetched (a redirect's once followed).
    std::string first;
    std::string uri;
    int redirects { 0 };
    // The request's Sec-Fetch-Mode and Sec-Fetch-Site, which tell what a redirect may be followed into.
    std::string fetchMode;
    std::string fetchSite;
    // The site of the page that shows the image, and whether the image's address is of it.
    std::string pageSite;
    bool sameSite { true };
    // Cookies go with the image and come back from it: not for a CORS request of another origin, which
    // an image makes without credentials (crossorigin="anonymous", the common case; one with
    // "use-credentials" goes without them too).
    bool withCredentials { true };
    GObjectPtr<SoupMessage> message;

    void fail(const char* why)
    {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, why);
        webkit_uri_scheme_request_finish_error(request.get(), error);
        g_error_free(error);
    }
};

void cookiesReceived(GObject*, GAsyncResult*, gpointer);

// The next address of a redirect that the program may follow (mayFollowImageRedirect), or none.
std::optional<std::string> redirectTarget(ImageFetch& fetch)
{
    // As many as the engine follows.
    constexpr int maximumRedirects = 20;
    const char* location = soup_message_headers_get_one(soup_message_get_response_headers(fetch.message.get()), "Location");
    if (!location || ++fetch.redirects > maximumRedirects)
        return std::nullopt;
    GCharPtr next(g_uri_resolve_relative(fetch.uri.c_str(), location, G_URI_FLAGS_NONE, nullptr));
    if (!next || !mayFollowImageRedirect(fetch.fetchMode, fetch.fetchSite, fetch.first, next.get()))
        return std::nullopt;
    return std::string(next.get());
}

// Answers the scheme request; false when the fetch goes on at a redirect's address.
bool answer(ImageFetch& fetch, GBytes* body)
{
    SoupMessage* message = fetch.message.get();
    unsigned status = soup_message_get_status(message);

    // The answer's cookies, as the engine would have stored them, a redirect's too.
    bool storeCookies = fetch.withCredentials && (*fetch.acceptPolicy == WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS
        || (*fetch.acceptPolicy == WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY && fetch.sameSite));
    GSList* cookies = soup_cookies_from_response(message);
    for (GSList* item = cookies; item; item = item->next) {
        if (storeCookies)
            webkit_cookie_manager_add_cookie(fetch.cookies.get(), static_cast<SoupCookie*>(item->data), nullptr, nullptr, nullptr);
    }
    g_slist_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));

    if (SOUP_STATUS_IS_REDIRECTION(status) && status != SOUP_STATUS_NOT_MODIFIED) {
        // Followed into another origin, an image could pass for one of the first address's: that load
        // fails here, and the page side loads it again on the engine's path.
        std::optional<std::string> next = redirectTarget(fetch);
        if (!next) {
            fetch.fail("redirect to another origin not followed");
            return true;
        }
        fetch.uri = std::move(*next);
        fetch.sameSite = fetch.pageSite.empty() || fetch.pageSite == siteOf(hostOf(fetch.uri.c_str()));
        webkit_cookie_manager_get_cookies(fetch.cookies.get(), fetch.uri.c_str(), nullptr, cookiesReceived, &fetch);
        return false;
    }
    // What the engine makes of an error answer of an image: a failed load.
    if (!SOUP_STATUS_IS_SUCCESSFUL(status)) {
        fetch.fail("the image's answer is an error");
        return true;
    }

    gsize size = 0;
    auto* data = static_cast<const uint8_t*>(g_bytes_get_data(body, &size));
    TranscodedImage image = transcodeImage(std::span<const uint8_t>(data, size));
    if (image.outcome == TranscodedImage::Outcome::Broken) {
        fetch.fail("the image does not decode");
        return true;
    }
    SoupMessageHeaders* received = soup_message_get_response_headers(message);
    GBytes* content = body;
    std::string contentType;
    if (image.outcome == TranscodedImage::Outcome::Decoded) {
        auto* png = new std::vector<uint8_t>(std::move(image.png));
        content = g_bytes_new_with_free_func(png->data(), png->size(), [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, png);
        contentType = "image/png";
    } else {
        g_bytes_ref(content);
        const char* type = soup_message_headers_get_content_type(received, nullptr);
        contentType = type ? type : "application/octet-stream";
    }

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_foreach(received, [](const char* name, const char* value, gpointer out) {
        if (!isBodyOrCookieHeader(name))
            soup_message_headers_append(static_cast<SoupMessageHeaders*>(out), name, value);
    }, headers);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(content);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(content));
    webkit_uri_scheme_response_set_status(response, status, soup_message_get_reason_phrase(message));
    webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(fetch.request.get(), response);
    ImageCacheIndex::scheduleDump(fetch.cacheIndex);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(content);
    return true;
}

void answerReceived(GObject* session, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ImageFetch> fetch(static_cast<ImageFetch*>(data));
    GError* error = nullptr;
    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(session), result, &error);
    if (!body) {
        webkit_uri_scheme_request_finish_error(fetch->request.get(), error);
        g_error_free(error);
        return;
    }
    if (!answer(*fetch, body))
        fetch.release();
    g_bytes_unref(body);
}

void cookiesReceived(GObject* manager, GAsyncResult* result, gpointer data)
{
    auto* fetch = static_cast<ImageFetch*>(data);
    GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
    SoupMessage* message = soup_message_new(SOUP_METHOD_GET, fetch->uri.c_str());
    if (!message) {
        g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        fetch->fail("not an address");
        delete fetch;
        return;
    }
    fetch->message = GObjectPtr<SoupMessage>::adopt(message);
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);

    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    soup_message_headers_foreach(webkit_uri_scheme_request_get_http_headers(fetch->request.get()),
        [](const char* name, const char* value, gpointer out) {
            if (!isOwnRequestHeader(name))
                soup_message_headers_replace(static_cast<SoupMessageHeaders*>(out), name, value);
        }, headers);
    // The cookies the engine would send with the image: none of another site that asks to stay on its own.
    std::string cookieHeader;
    for (GList* item = fetch->withCredentials ? cookies : nullptr; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if (!fetch->sameSite && soup_cookie_get_same_site_policy(cookie) != SOUP_SAME_SITE_POLICY_NONE)
            continue;
        if (!cookieHeader.empty())
            cookieHeader += "; ";
        cookieHeader += soup_cookie_get_name(cookie);
        cookieHeader += '=';
        cookieHeader += soup_cookie_get_value(cookie);
    }
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    if (!cookieHeader.empty())
        soup_message_headers_replace(headers, "Cookie", cookieHeader.c_str());

    soup_session_send_and_read_async(fetch->session.get(), message, G_PRIORITY_DEFAULT, nullptr, answerReceived, fetch);
}

} // namespace

void ImageScheme::registerOn(WebKitWebContext* context, const std::string& cacheFolder)
{
    webkit_web_context_register_uri_scheme(context, kImageScheme, requestStarted, new ImageScheme(context, cacheFolder),
        [](gpointer self) { delete static_cast<ImageScheme*>(self); });
}

ImageScheme::ImageScheme(WebKitWebContext* context, const std::string& cacheFolder)
    : m_cookies(webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context)))
    , m_session(GObjectPtr<SoupSession>::adopt(soup_session_new()))
    , m_cacheIndex(std::make_shared<ImageCacheIndex>(ImageCacheIndex { GObjectPtr<SoupCache>::adopt(soup_cache_new(cacheFolder.c_str(), SOUP_CACHE_SINGLE_USER)) }))
    , m_acceptPolicy(std::make_shared<WebKitCookieAcceptPolicy>(WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY))
{
    soup_cache_load(m_cacheIndex->cache.get());
    soup_session_add_feature(m_session.get(), SOUP_SESSION_FEATURE(m_cacheIndex->cache.get()));
    webkit_cookie_manager_get_accept_policy(m_cookies, nullptr, [](GObject* manager, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<WebKitCookieAcceptPolicy>> policy(static_cast<std::shared_ptr<WebKitCookieAcceptPolicy>*>(data));
        **policy = webkit_cookie_manager_get_accept_policy_finish(WEBKIT_COOKIE_MANAGER(manager), result, nullptr);
    }, new std::shared_ptr<WebKitCookieAcceptPolicy>(m_acceptPolicy));
}

ImageScheme::~ImageScheme()
{
    if (m_cacheIndex->source) {
        g_source_remove(m_cacheIndex->source);
        m_cacheIndex->source = 0;
    }
    soup_cache_dump(m_cacheIndex->cache.get());
}

void ImageScheme::requestStarted(WebKitURISchemeRequest* request, gpointer data)
{
    auto* self = static_cast<ImageScheme*>(data);
    std::optional<std::string> original = originalImageUri(webkit_uri_scheme_request_get_uri(request));
    if (!original) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "not a routed image address");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* fetch = new ImageFetch;
    fetch->request = GObjectPtr<WebKitURISchemeRequest>(request);
    fetch->session = self->m_session;
    fetch->cookies = GObjectPtr<WebKitCookieManager>(self->m_cookies);
    fetch->acceptPolicy = self->m_acceptPolicy;
    fetch->cacheIndex = self->m_cacheIndex;
    fetch->first = *original;
    fetch->uri = *original;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* mode = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Mode") : nullptr;
    const char* site = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Site") : nullptr;
    fetch->fetchMode = mode ? mode : "";
    fetch->fetchSite = site ? site : "";
    fetch->withCredentials = g_ascii_strcasecmp(fetch->fetchMode.c_str(), "cors") || !g_ascii_strcasecmp(fetch->fetchSite.c_str(), "same-origin");
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    fetch->pageSite = siteOf(hostOf(view ? webkit_web_view_get_uri(view) : nullptr));
    fetch->sameSite = fetch->pageSite.empty() || fetch->pageSite == siteOf(hostOf(original->c_str()));
    webkit_cookie_manager_get_cookies(self->m_cookies, original->c_str(), nullptr, cookiesReceived, fetch);
}

} // namespace quillorbit
