/*
 * Keeps one route record for the whole web process and hooks it into every page and frame.
 * page-created connects each page's send-request to sendRequest, which asks that page's
 * ImageRouteDecisions whether to pass, rewrite or cancel the request. window-object-cleared
 * restarts a page's decisions on each new main-frame document. It also installs the bundled retry
 * script in the program's own script world, with a mark function that feeds failed addresses back
 * into the same decisions. Records are keyed by page id and erased when the page object is
 * finalized. installImageRoute has to run before any of these callbacks can fire.
 */
#include "PageImageRoute.h"

#include "BundledScript.h"
#include "ImageRoute.h"
#include "ScriptValue.h"

#include <map>
#include <string>

namespace quillorbit {

namespace {

struct ImageRoute {
    ImageRouteDecisions::Mode mode { ImageRouteDecisions::Mode::AllImages };
    WebKitScriptWorld* world { nullptr };
    // One record per live page, by page id.
    std::map<uint64_t, ImageRouteDecisions> pages;

    ImageRouteDecisions& decisionsFor(uint64_t pageId)
    {
        // try_emplace builds a record with the current mode only for an unknown id; an existing
        // record keeps its marks.
        return pages.try_emplace(pageId, mode).first->second;
    }
};

ImageRoute* s_route = nullptr;

// Returning TRUE cancels the request; FALSE lets it go on with whatever URI it now carries, so
// Route rewrites the URI in place and still answers FALSE.
gboolean sendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirectedResponse, gpointer)
{
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri)
        return FALSE;
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
    // Only a Sec-Fetch-Dest of "image" (any case) counts as an image load; a request without the
    // header is treated as not an image.
    bool isImage = destination && !g_ascii_strcasecmp(destination, "image");
    // For a redirect, `from` is the address that answered with it; a first request passes an empty
    // string.
    const char* from = redirectedResponse ? webkit_uri_response_get_uri(redirectedResponse) : nullptr;
    auto outcome = s_route->decisionsFor(webkit_web_page_get_id(page)).requestWillBeSent(uri, isImage, from ? from : "");
    switch (outcome.decision) {
    case ImageRouteDecisions::Decision::PassThrough:
        return FALSE;
    case ImageRouteDecisions::Decision::Route:
        webkit_uri_request_set_uri(request, routedImageUri(outcome.target).c_str());
        return FALSE;
    case ImageRouteDecisions::Decision::Cancel:
        return TRUE;
    }
    return FALSE;
}

struct MarkTarget {
    uint64_t pageId;
};

// The page's record may already be erased when its script calls; the mark is then dropped, as is a
// null address.
void markFailed(const char* address, MarkTarget* target)
{
    if (!s_route || !address)
        return;
    if (auto found = s_route->pages.find(target->pageId); found != s_route->pages.end())
        found->second.markFailed(address);
}

// Subframe documents keep the page's marks; each frame still gets its own copy of the retry
// script.
void windowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    uint64_t pageId = webkit_web_page_get_id(page);
    // A new main-frame document starts the page's marks afresh.
    if (webkit_frame_is_main_frame(frame))
        s_route->pages.insert_or_assign(pageId, ImageRouteDecisions(s_route->mode));
    JSCContextPtr context = adoptGObject(webkit_frame_get_js_context_for_script_world(frame, s_route->world));
    // The function holds the page's id only, no value of the context.
    JSCValuePtr mark = adoptGObject(jsc_value_new_function(context.get(), nullptr, G_CALLBACK(markFailed), new MarkTarget { pageId },
        deleteUserData<MarkTarget>, G_TYPE_NONE, 1, G_TYPE_STRING));
    // The factory's result is held only so that its reference is released.
    JSCValuePtr installed = adoptGObject(callBundledFactory(context.get(), HtmlResourceId::ImageRetryScript, mark.get()));
}

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "send-request", G_CALLBACK(sendRequest), nullptr);
    g_object_weak_ref(G_OBJECT(page), [](gpointer id, GObject*) {
        if (s_route)
            s_route->pages.erase(GPOINTER_TO_SIZE(id));
    }, GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

} // namespace

void installImageRoute(WebKitWebExtension* extension)
{
    s_route = new ImageRoute;
    // Only the exact value "failed" selects FailedImages; any other value, or none, leaves
    // AllImages.
    if (!g_strcmp0(g_getenv("QUILLORBIT_IMAGE_ROUTE"), "failed"))
        s_route->mode = ImageRouteDecisions::Mode::FailedImages;
    s_route->world = webkit_script_world_new();
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
    // The default world's signal comes for every frame; the program's world is made in it.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared), nullptr);
}

} // namespace quillorbit
