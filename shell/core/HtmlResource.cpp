/*
 * Finds the built-in pages and scripts. path maps an id to its location in the resource bundle.
 * bytes reads that entry, or a file of the same name from a folder named by the environment. load
 * converts the result to UTF-16 and holds it until the next load or release.
 */
#include "HtmlResource.h"

#include "Text.h"

#include <gio/gio.h>

namespace quillorbit {

const char* HtmlResource::path(HtmlResourceId id)
{
    switch (id) {
    case HtmlResourceId::LoginPage:
        return "/com/quillorbit/pages/login.html";
    case HtmlResourceId::JQuery:
        return "/com/quillorbit/scripts/jquery.js";
    case HtmlResourceId::EmoticonScript:
        return "/com/quillorbit/scripts/emoticons.js";
    case HtmlResourceId::Base64Script:
        return "/com/quillorbit/scripts/base64.js";
    case HtmlResourceId::FeedPage:
        return "/com/quillorbit/pages/feed.html";
    case HtmlResourceId::WebSocketScript:
        return "/com/quillorbit/scripts/websocket.js";
    case HtmlResourceId::XmlHttpRequestScript:
        return "/com/quillorbit/scripts/xmlhttprequest.js";
    case HtmlResourceId::ImageRetryScript:
        return "/com/quillorbit/scripts/imageretry.js";
    }
    // Reached for a value cast to HtmlResourceId that none of the cases names; bytes() then gives
    // none.
    return nullptr;
}

std::optional<std::string> HtmlResource::bytes(HtmlResourceId id)
{
    const char* resourcePath = path(id);
    if (!resourcePath)
        return std::nullopt;
    // For working on the pages: a folder that holds files of the same names takes the bundle's place.
    if (const char* folder = g_getenv("QUILLORBIT_PAGES_DIR"); folder && *folder) {
        char* base = g_path_get_basename(resourcePath);
        char* file = g_build_filename(folder, base, nullptr);
        char* contents = nullptr;
        gsize length = 0;
        bool found = g_file_get_contents(file, &contents, &length, nullptr);
        g_free(base);
        g_free(file);
        // A missing or unreadable file falls back to the bundle rather than failing.
        if (found) {
            std::string text(contents, length);
            g_free(contents);
            return text;
        }
    }
    GBytes* data = g_resources_lookup_data(resourcePath, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!data)
        return std::nullopt;
    gsize size = 0;
    auto* start = static_cast<const char*>(g_bytes_get_data(data, &size));
    std::string text(start, size);
    g_bytes_unref(data);
    return text;
}

const std::optional<std::u16string>& HtmlResource::load(HtmlResourceId id)
{
    // Cleared first, so a failed load leaves none rather than the previous resource's text.
    m_text.reset();
    if (auto data = bytes(id))
        m_text = utf8ToUtf16(*data);
    return m_text;
}

} // namespace quillorbit
