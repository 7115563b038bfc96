/*
 * Forwards the engine's cookie calls to the shared document jar. Scripts read as
 * CookieReader::Script, so HttpOnly entries stay hidden; the raw list is always empty and cookies
 * are always enabled.
 */
#include "CookiePlatform.h"

#include "DocumentCookieJar.h"

namespace quillorbit {

CookieText documentCookieString(std::string_view url)
{
    return DocumentCookieJar::shared().cookieStringForURL(url, CookieReader::Script);
}

void setDocumentCookie(CURL* mainResourceTransfer, std::string_view url, const CookieText& text)
{
    DocumentCookieJar::shared().setCookieFromDocument(mainResourceTransfer, url, text);
}

bool rawCookieList(std::vector<CookieJarEntry>& list)
{
    // Swapping with a temporary empties the list and also releases its storage.
    std::vector<CookieJarEntry>().swap(list);
    return false;
}

bool cookiesEnabled()
{
    return true;
}

} // namespace quillorbit
