/*
 * Resets an entry, stores its domain with a leading dot, and compares two entries either by key
 * (name, domain, path) or by key plus value and both marks.
 */
#include "CookieJarEntry.h"

namespace quillorbit {

void CookieJarEntry::clear()
{
    *this = CookieJarEntry { };
}

void CookieJarEntry::setDomain(const CookieText& text)
{
    // An absent, empty or already dotted domain is kept as given; "example.com" becomes
    // ".example.com".
    if (!text || text->empty() || text->front() == u'.')
        domain = text;
    else
        domain = u"." + *text;
}

bool CookieJarEntry::hasSameKey(const CookieJarEntry& other) const
{
    return name == other.name && domain == other.domain && path == other.path;
}

bool CookieJarEntry::hasSameContent(const CookieJarEntry& other) const
{
    return hasSameKey(other) && value == other.value && httpOnly == other.httpOnly && secure == other.secure;
}

} // namespace quillorbit
