#pragma once

#include <cstddef>
#include <string_view>

namespace quillorbit {

struct TextEncodingEntry;

// One encoding of the registry, or no encoding (!isValid()). Two TextEncodings are equal exactly when
// they have the same canonical name, whichever alias they were looked up by.
class TextEncoding {
public:
    TextEncoding() = default;
    explicit TextEncoding(const TextEncodingEntry* entry)
        : m_entry(entry)
    {
    }

    bool isValid() const { return m_entry; }
    std::string_view name() const;
    // The ICU converter that writes text in this encoding.
    const char* converterName() const;
    // Dense number below textEncodingCount(), for per-thread tables.
    size_t index() const;
    bool isGbk() const;
    // The encoding that text of a page in this encoding is written in inside a URL: UTF-8 in place
    // of the UTF-16, UTF-32 and UTF-7 encodings, which would put NULs or shift sequences into URLs.
    TextEncoding urlEncoding() const;

    friend bool operator==(TextEncoding, TextEncoding) = default;

private:
    const TextEncodingEntry* m_entry { nullptr };
};

} // namespace quillorbit
