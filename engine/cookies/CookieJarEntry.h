#pragma once

#include "CookieText.h"

#include <cstdint>

namespace quillorbit {

// One cookie of the document cookie jar. Its key is name, domain and path; a non-empty domain always
// begins with "." (see setDomain). The two marks are what the HTTP store told about the cookie; they
// keep HttpOnly cookies from scripts and Secure cookies off insecure connections.
class CookieJarEntry {
public:
    void clear();
    void setDomain(const CookieText&);

    bool hasSameKey(const CookieJarEntry&) const;
    // Same key and the same value and marks.
    bool hasSameContent(const CookieJarEntry&) const;

    CookieText domain;
    CookieText path;
    CookieText name;
    CookieText value;
    bool httpOnly { false };
    bool secure { false };
    // When the jar last stored a new value for the entry or gave it to a reader, on the jar's own clock;
    // the least recently used entries go first when the jar is full.
    uint64_t lastUsed { 0 };
};

} // namespace quillorbit
