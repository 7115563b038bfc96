// A web process extension for the program's tests: when a page is made it sends its view messages that
// the program cannot read (known names with payloads of the wrong type, none, or an unknown name).

#include "ProcessProtocol.h"

#include <webkit2/webkit-web-extension.h>

namespace {

void ignoreReply(GObject*, GAsyncResult* result, gpointer page)
{
    if (auto* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr))
        g_object_unref(reply);
}

void send(WebKitWebPage* page, const char* name, GVariant* payload)
{
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, payload), nullptr, ignoreReply, page);
}

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    using namespace quillorbit::protocol;
    send(page, kCreateWindow, g_variant_new_string("not a window"));
    send(page, kLoadUri, nullptr);
    send(page, kStoreCookies, g_variant_new("(s)", "not cookies"));
    send(page, kMessageBoxRequest, g_variant_new_uint32(7));
    send(page, "NoSuchMessage", nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
