#include "PageUrl.h"

#include "Text.h"
#include "UrlResolver.h"

namespace quillorbit {

std::string resolvePageUrl(std::string_view baseUrl, std::string_view url)
{
    // The built-in pages are UTF-8 documents.
    return resolveUrl(utf8ToUtf16(url), baseUrl, "UTF-8").string();
}

} // namespace quillorbit
