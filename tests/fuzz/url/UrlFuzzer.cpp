// Drives encodeUrlBytesGbk and resolveUrl with arbitrary UTF-16 and encodings.
// Input: one byte choosing the document encoding, one choosing the base URL, then UTF-16 units
// (little-endian).
#include "EncodeUrlBytesGbk.h"
#include "TextEncodingRegistry.h"
#include "UrlResolver.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace quillorbit;

namespace {

// data[1] picks one of these modulo the count. They cover hierarchical and opaque schemes,
// userinfo with a port, an IP host, unknown schemes with and without an authority, and the empty
// base.
constexpr const char* s_bases[] = {
    "http://example.com/dir/page.html?x#y",
    "https://u:p@example.com:8443/a/b/",
    "ws://127.0.0.1:8080/feed",
    "mailto:a@example.com",
    "javascript:void(0)",
    "file:///tmp/a",
    "foo://h/a/b",
    "foo:/a",
    "",
};

// Unlike assert this runs in every build; the abort makes the fuzzer record the input as a crash.
void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Used only on text already checked to be printable ASCII, where widening each byte to one unit is
// exact.
std::u16string widened(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The two slots past the registry select an unknown name and an empty one. With 10 encodings,
    // byte 10 gives "no-such-encoding", 11 the empty name, and 12 wraps back to encoding 0.
    size_t encodingChoice = data[0] % (textEncodingCount() + 2);
    std::string_view encodingName = encodingChoice < textEncodingCount() ? textEncodingAt(encodingChoice).name()
        : encodingChoice == textEncodingCount() ? std::string_view("no-such-encoding")
        : std::string_view();
    const char* base = s_bases[data[1] % std::size(s_bases)];

    // Two bytes per unit, with an odd last byte dropped: 9 input bytes leave 7, giving 3 units.
    std::u16string url((size - 2) / 2, u'\0');
    // Low byte first: the bytes 0x41 0x00 give u'A'.
    for (size_t i = 0; i < url.size(); ++i)
        url[i] = static_cast<char16_t>(data[2 + 2 * i] | data[3 + 2 * i] << 8);

    UrlByteBuffer output;
    encodeUrlBytesGbk(url, lookupTextEncoding(encodingName), output);
    // The NUL must be there even for an empty URL or an unknown encoding.
    check(!output.isEmpty() && output[output.size() - 1] == '\0', "output ends with a NUL");

    ResolvedUrl resolved = resolveUrl(url, base, encodingName);
    if (!resolved.isValid()) {
        check(resolved.string().empty(), "invalid URL has no text");
        return 0;
    }
    const std::string& text = resolved.string();
    for (char c : text)
        check(c > 0x20 && c < 0x7F, "resolved URL is printable ASCII");
    const UrlComponents& parts = resolved.components();
    // schemeEnd indexes the colon itself, so it must lie inside the text.
    check(parts.schemeEnd < text.size() && text[parts.schemeEnd] == ':', "scheme ends with ':'");
    check(parts.hostStart <= parts.hostEnd && parts.hostEnd <= parts.pathStart && parts.pathStart <= parts.pathEnd
            && parts.pathEnd <= parts.queryEnd && parts.queryEnd <= text.size(),
        "parts in order");

    // Canonical text resolves to itself.
    ResolvedUrl again = resolveUrl(widened(text), "", "");
    // Resolving the canonical text with no base and no encoding must reproduce it unchanged.
    check(again.isValid() && again.string() == text, "resolved URL is stable");
    return 0;
}
