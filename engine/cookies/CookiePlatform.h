#pragma once

#include "CookieText.h"

#include <string_view>
#include <vector>

typedef void CURL;

namespace quillorbit {

class CookieJarEntry;

// The engine's platform operations for cookies, all on the shared jar and the main thread.
CookieText documentCookieString(std::string_view url);
// mainResourceTransfer: the transfer still receiving the document's page, or null.
void setDocumentCookie(CURL* mainResourceTransfer, std::string_view url, const CookieText& text);
// Raw cookie records are not offered: the list is emptied and the answer is false.
bool rawCookieList(std::vector<CookieJarEntry>& list);
bool cookiesEnabled();

} // namespace quillorbit
