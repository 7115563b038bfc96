#pragma once

// utf8ToUtf16 and utf16ToUtf8: lenient conversions, malformed input becomes U+FFFD.
#include "TextConversion.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillorbit {

// A cookie text as the engine holds it: UTF-16, and possibly absent, which is not the same as empty.
using CookieText = std::optional<std::u16string>;

// The HTTP library's texts are byte strings; each byte becomes one code unit (ISO 8859-1).
std::u16string latin1ToUtf16(std::string_view bytes);
// A cookie text as bytes on the wire. A text whose code units all fit in a byte came from bytes (as above)
// and goes back as those bytes, unchanged; one with a wider code unit is a script's own text and goes as
// UTF-8, as the HTTP library is given a script's text.
std::string cookieTextBytes(std::u16string_view);

// Whether the text holds a C0 control character or DEL. Such a cookie is refused: in a header a CR or LF
// would end the line, and no control character belongs in a cookie's name or value.
bool holdsControlCharacter(std::u16string_view);
bool holdsControlCharacter(std::string_view);

bool startsWith(std::u16string_view text, std::u16string_view prefix);
bool endsWith(std::u16string_view text, std::u16string_view suffix);

} // namespace quillorbit
