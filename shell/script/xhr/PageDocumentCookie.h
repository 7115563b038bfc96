#pragma once

#include <string>

typedef struct _JSCValue JSCValue;

namespace quillorbit {

// document.cookie of a built-in page, through the document cookie jar. cookieUrl is the document's
// cookie address; with an empty one the getter gives "" and the setter stores nothing. A built-in
// page comes from text, never through a transfer, so a cookie it sets lives in the jar alone.
std::string pageDocumentCookie(const std::string& cookieUrl);
void setPageDocumentCookie(const std::string& cookieUrl, const std::string& text);

// Defines the "cookie" accessor on the page's document object with the two operations above.
void installPageDocumentCookie(JSCValue* document, const std::string& cookieUrl);

} // namespace quillorbit
