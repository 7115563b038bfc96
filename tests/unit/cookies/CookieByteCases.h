#pragma once

#include <string>
#include <vector>

// Cookie values as bytes on the wire, for every path that takes a cookie from an answer and gives it back
// with a later request: whatever the bytes, they go back unchanged, and a script reads one character per
// byte.
struct CookieByteCase {
    const char* label;
    std::string value;
};

inline const std::vector<CookieByteCase>& cookieByteCases()
{
    static const std::vector<CookieByteCase> cases {
        { "ASCII", "plain-1" },
        { "UTF-8 e-acute", "\xc3\xa9" },
        { "bytes that are not UTF-8", "\xff\x80" },
        { "UTF-8 then bytes that are not", "\xc3\xa9\xff\x80" },
        { "UTF-8 of a CJK character", "\xe4\xb8\xad" },
        { "GBK of the same character", "\xd6\xd0" },
    };
    return cases;
}
