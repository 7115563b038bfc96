/*
 * Backs a page's document.cookie with the document cookie jar, converting between the script's
 * UTF-8 and the jar's UTF-16 text. The accessor owns a heap copy of the cookie address, freed with
 * the property's data.
 */
#include "PageDocumentCookie.h"

#include "CookiePlatform.h"
#include "ScriptValue.h"

namespace quillorbit {

std::string pageDocumentCookie(const std::string& cookieUrl)
{
    if (cookieUrl.empty())
        return { };
    // A jar that gives no string reads as an empty cookie.
    return utf16ToUtf8(documentCookieString(cookieUrl).value_or(u""));
}

void setPageDocumentCookie(const std::string& cookieUrl, const std::string& text)
{
    if (cookieUrl.empty())
        return;
    setDocumentCookie(nullptr, cookieUrl, utf8ToUtf16(text));
}

static char* cookieGetter(gpointer data)
{
    return g_strdup(pageDocumentCookie(*static_cast<std::string*>(data)).c_str());
}

static void cookieSetter(const char* text, gpointer data)
{
    // A null text from the engine is stored as an empty string.
    setPageDocumentCookie(*static_cast<std::string*>(data), text ? text : "");
}

void installPageDocumentCookie(JSCValue* document, const std::string& cookieUrl)
{
    jsc_value_object_define_property_accessor(document, "cookie", static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE | JSC_VALUE_PROPERTY_ENUMERABLE),
        G_TYPE_STRING, G_CALLBACK(cookieGetter), G_CALLBACK(cookieSetter), new std::string(cookieUrl),
        deleteUserData<std::string>);
}

} // namespace quillorbit
