#pragma once

#include <optional>
#include <string>

namespace quillorbit {

// The built-in pages and scripts, by their resource numbers.
enum class HtmlResourceId {
    LoginPage = 103,
    JQuery = 110,
    EmoticonScript = 112,
    Base64Script = 113,
    FeedPage = 114,
    // The program's own scripts, which no resource number names.
    WebSocketScript = 200,
    XmlHttpRequestScript = 201,
    ImageRetryScript = 203,
};

// The text of one built-in page or script: stored as UTF-8 in the program's resource bundle and held as
// UTF-16 (invalid sequences become U+FFFD; a byte-order mark is kept). Callers load, hand the text on and
// release at once; nothing is cached.
class HtmlResource {
public:
    // Frees what is held, then holds the resource's text; none when the resource is missing.
    const std::optional<std::u16string>& load(HtmlResourceId);
    void release() { m_text.reset(); }
    const std::optional<std::u16string>& text() const { return m_text; }

    // The resource's bytes, as stored. Where QUILLORBIT_PAGES_DIR names a folder holding a file of the
    // resource's name (login.html, feed.html, jquery.js, base64.js, emoticons.js,
    // websocket.js, xmlhttprequest.js, imageretry.js), that file is used.
    static std::optional<std::string> bytes(HtmlResourceId);
    static const char* path(HtmlResourceId);

private:
    std::optional<std::u16string> m_text;
};

} // namespace quillorbit
