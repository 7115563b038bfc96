/*
 * Keeps a fixed table of encodings, each with a canonical name, the converter that writes it and
 * its aliases, and resolves names against that table. A TextEncoding is a pointer into the table,
 * so index() and isGbk() come down to pointer arithmetic and comparison. Lookups use aliasTable(),
 * which is built on first use from every name and alias, lower-cased and sorted. A caller's name
 * is trimmed and lower-cased in a stack buffer, then found by binary search.
 */
#include "TextEncodingRegistry.h"

#include "AsciiText.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <string>
#include <vector>

namespace quillorbit {

// One row of s_entries; name is the canonical name that TextEncoding::name() returns.
struct TextEncodingEntry {
    const char* name;
    const char* converterName;
    // Space-separated further names of the encoding.
    const char* aliases;
    // UTF-16, UTF-32 and UTF-7: written as UTF-8 inside URLs.
    bool urlsUseUtf8;
};

namespace {

// Converter names are ICU's own names of the converters, not aliases that ICU would resolve itself.
constexpr TextEncodingEntry s_entries[] = {
    { "UTF-8", "UTF-8", "utf8 unicode-1-1-utf-8 unicode11utf8 unicode20utf8 x-unicode20utf8", false },
    { "GBK", "windows-936-2000",
        "GB2312 GB_2312-80 cn-gb csgb231280 x-euc-cn x-gbk EUC-CN csGB2312 gb_2312 chinese csiso58gb231280 "
        "iso-ir-58 CP936 MS936 windows-936",
        false },
    { "GB18030", "gb18030", "ibm-1392 windows-54936", false },
    { "Big5", "windows-950-2000", "csbig5 cn-big5 x-x-big5 cp950 windows-950", false },
    { "Big5-HKSCS", "ibm-1375_P100-2008", "big5hkscs", false },
    { "Shift_JIS", "ibm-943_P15A-2003", "sjis ms_kanji csshiftjis x-sjis windows-31j ms932 cp932", false },
    { "EUC-JP", "euc-jp-2007", "x-euc-jp cseucpkdfmtjapanese", false },
    { "ISO-2022-JP", "ISO_2022,locale=ja,version=0", "csiso2022jp", false },
    { "EUC-KR", "windows-949-2000",
        "cseuckr ks_c_5601-1987 ks_c_5601-1989 korean windows-949 ksc5601 ksc_5601 iso-ir-149 csksc56011987", false },
    { "windows-1252", "ibm-5348_P100-1997",
        "ISO-8859-1 latin1 l1 us-ascii ascii cp1252 x-cp1252 cp819 ibm819 iso_8859-1 iso8859-1 iso88591 "
        "iso_8859-1:1987 iso-ir-100 csisolatin1 ansi_x3.4-1968",
        false },
    { "ISO-8859-2", "ibm-912_P100-1995", "latin2 l2 csisolatin2 iso8859-2 iso88592 iso_8859-2 iso-ir-101", false },
    { "ISO-8859-3", "ibm-913_P100-2000", "latin3 l3 csisolatin3 iso8859-3 iso88593 iso_8859-3 iso-ir-109", false },
    { "ISO-8859-4", "ibm-914_P100-1995", "latin4 l4 csisolatin4 iso8859-4 iso88594 iso_8859-4 iso-ir-110", false },
    { "ISO-8859-5", "ibm-915_P100-1995", "cyrillic csisolatincyrillic iso8859-5 iso88595 iso_8859-5 iso-ir-144", false },
    { "ISO-8859-6", "ibm-1089_P100-1995", "arabic csisolatinarabic iso8859-6 iso88596 iso_8859-6 iso-ir-127 ecma-114 asmo-708", false },
    { "ISO-8859-7", "ibm-9005_X110-2007", "greek greek8 csisolatingreek iso8859-7 iso88597 iso_8859-7 iso-ir-126 ecma-118 elot_928", false },
    { "ISO-8859-8", "ibm-5012_P100-1999",
        "hebrew csisolatinhebrew iso8859-8 iso88598 iso_8859-8 iso-ir-138 visual ISO-8859-8-I csiso88598i logical", false },
    { "ISO-8859-10", "iso-8859_10-1998", "latin6 l6 csisolatin6 iso8859-10 iso885910 iso-ir-157", false },
    { "ISO-8859-13", "ibm-921_P100-1995", "iso8859-13 iso885913", false },
    { "ISO-8859-14", "iso-8859_14-1998", "iso8859-14 iso885914", false },
    { "ISO-8859-15", "ibm-923_P100-1998", "latin9 l9 csisolatin9 iso8859-15 iso885915 iso_8859-15", false },
    { "windows-1250", "ibm-5346_P100-1998", "cp1250 x-cp1250", false },
    { "windows-1251", "ibm-5347_P100-1998", "cp1251 x-cp1251", false },
    { "windows-1253", "ibm-5349_P100-1998", "cp1253 x-cp1253", false },
    { "windows-1254", "ibm-5350_P100-1998", "cp1254 x-cp1254 ISO-8859-9 latin5 l5 csisolatin5 iso8859-9 iso88599 iso-ir-148", false },
    { "windows-1255", "ibm-9447_P100-2002", "cp1255 x-cp1255", false },
    { "windows-1256", "ibm-9448_X100-2005", "cp1256 x-cp1256", false },
    { "windows-1257", "ibm-9449_P100-2002", "cp1257 x-cp1257", false },
    { "windows-1258", "ibm-5354_P100-1998", "cp1258 x-cp1258", false },
    { "windows-874", "windows-874-2000", "dos-874 ISO-8859-11 iso8859-11 iso885911 tis-620", false },
    { "KOI8-R", "ibm-878_P100-1996", "koi8 koi koi8_r cskoi8r", false },
    { "KOI8-U", "ibm-1168_P100-2002", "koi8-ru", false },
    { "IBM866", "ibm-866_P100-1995", "866 cp866 csibm866", false },
    { "macintosh", "macos-0_2-10.2", "mac x-mac-roman csmacintosh", false },
    { "x-mac-cyrillic", "macos-7_3-10.2", "x-mac-ukrainian", false },
    { "UTF-16LE", "UTF-16LE", "UTF-16 ucs-2 unicode csunicode iso-10646-ucs-2 unicodefeff", true },
    { "UTF-16BE", "UTF-16BE", "unicodefffe", true },
    { "UTF-32LE", "UTF-32LE", "UTF-32", true },
    { "UTF-32BE", "UTF-32BE", "", true },
    { "UTF-7", "UTF-7", "csunicode11utf7", true },
};

// These must match the rows of UTF-8 and GBK in s_entries; utf8Encoding(), gbkEncoding() and
// isGbk() rely on them.
constexpr size_t s_utf8Index = 0;
constexpr size_t s_gbkIndex = 1;

// Longer names are in no table, and they fit the stack buffer of a look-up.
constexpr size_t s_maximumNameLength = 64;

// The five characters trimmed from both ends of a name before lookup; any other character,
// vertical tab included, stays part of the name.
bool isASCIIWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// One searchable name: lowerName is a name or alias in lower case, and entry is the row of
// s_entries it belongs to.
struct Alias {
    std::string lowerName;
    size_t entry;
};

// Every name of every encoding in lower case, sorted for binary search. Built once, read-only after.
const std::vector<Alias>& aliasTable()
{
    // A function-local static, so the table is built once on first use and shared by every later
    // call.
    static const std::vector<Alias> table = [] {
        std::vector<Alias> aliases;
        auto add = [&](std::string_view name, size_t entry) {
            // A name longer than the lookup's stack buffer could never be found.
            assert(name.size() <= s_maximumNameLength);
            std::string lower(name);
            std::transform(lower.begin(), lower.end(), lower.begin(), toAsciiLower<char>);
            aliases.push_back({ std::move(lower), entry });
        };
        for (size_t i = 0; i < std::size(s_entries); ++i) {
            add(s_entries[i].name, i);
            // Aliases are split at single spaces; the empty list of UTF-32BE adds nothing, and the
            // last alias runs to the end because find gives npos there.
            std::string_view rest = s_entries[i].aliases;
            while (!rest.empty()) {
                size_t end = rest.find(' ');
                add(rest.substr(0, end), i);
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            }
        }
        // Sorted by lower-case name, so that lookupTextEncoding can use lower_bound with the same
        // ordering.
        std::sort(aliases.begin(), aliases.end(), [](const Alias& a, const Alias& b) { return a.lowerName < b.lowerName; });
        // No two names may be equal once lower-cased, whether they belong to one encoding or two;
        // otherwise the encoding a name stands for would depend on sort order.
        assert(std::adjacent_find(aliases.begin(), aliases.end(), [](const Alias& a, const Alias& b) {
            return a.lowerName == b.lowerName;
        }) == aliases.end());
        return aliases;
    }();
    return table;
}

} // namespace

std::string_view TextEncoding::name() const
{
    return m_entry ? m_entry->name : std::string_view();
}

const char* TextEncoding::converterName() const
{
    return m_entry ? m_entry->converterName : nullptr;
}

size_t TextEncoding::index() const
{
    assert(m_entry);
    // Every TextEncoding made in this file points into s_entries, so the pointer difference is the
    // row number, from 0 to textEncodingCount() - 1.
    return static_cast<size_t>(m_entry - s_entries);
}

bool TextEncoding::isGbk() const
{
    // Compares against the GBK row itself, so a lookup by any GBK alias, CP936 for one, counts,
    // while GB18030, which has its own row, does not.
    return m_entry == &s_entries[s_gbkIndex];
}

TextEncoding TextEncoding::urlEncoding() const
{
    // An invalid encoding, and any encoding without urlsUseUtf8, returns itself; UTF-16LE, for
    // one, gives UTF-8.
    if (m_entry && m_entry->urlsUseUtf8)
        return utf8Encoding();
    return *this;
}

TextEncoding lookupTextEncoding(std::string_view name)
{
    // Trimming comes before the length check, so padding does not count against
    // s_maximumNameLength.
    while (!name.empty() && isASCIIWhitespace(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && isASCIIWhitespace(name.back()))
        name.remove_suffix(1);
    // Longer names are rejected before copying, which keeps the copy inside the stack buffer.
    if (name.empty() || name.size() > s_maximumNameLength)
        return TextEncoding();

    char lower[s_maximumNameLength];
    std::transform(name.begin(), name.end(), lower, toAsciiLower<char>);
    // key views only the name.size() bytes that were written; the buffer has no terminator.
    std::string_view key(lower, name.size());

    const auto& table = aliasTable();
    // lower_bound gives the first name not less than key, which is a match only if the next check
    // finds it equal; "  Windows-936 " becomes "windows-936" and finds the GBK row.
    auto found = std::lower_bound(table.begin(), table.end(), key, [](const Alias& alias, std::string_view key) {
        return std::string_view(alias.lowerName) < key;
    });
    if (found == table.end() || found->lowerName != key)
        return TextEncoding();
    return TextEncoding(&s_entries[found->entry]);
}

TextEncoding utf8Encoding()
{
    return TextEncoding(&s_entries[s_utf8Index]);
}

TextEncoding gbkEncoding()
{
    return TextEncoding(&s_entries[s_gbkIndex]);
}

size_t textEncodingCount()
{
    return std::size(s_entries);
}

TextEncoding textEncodingAt(size_t index)
{
    // Only an index below textEncodingCount() names a row; the assert checks this only when NDEBUG
    // is not defined.
    assert(index < std::size(s_entries));
    return TextEncoding(&s_entries[index]);
}

} // namespace quillorbit
