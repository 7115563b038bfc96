/*
 * Parses a URL's bytes, absolute or relative to a base, straight into canonical text and the
 * offsets of its parts. Parser::parse finds the scheme and chooses one route: an authority after
 * "//", a reference resolved against the base, a file: or hierarchical path, or an opaque path.
 * Each route then runs authority, path and query-and-fragment steps in that order. These steps
 * append to one output buffer and record in UrlComponents the offset where each part ends, and
 * each step expects the output to end where its own part begins.
 */
#include "UrlParser.h"

#include "UrlSyntax.h"

#include <array>
#include <cstring>

namespace quillorbit {

namespace {

constexpr size_t s_notFound = std::string_view::npos;

// Which bytes a part of a URL must escape, beyond controls and bytes of 0x7F and above.
enum class EscapeSet : uint8_t {
    // Opaque paths and hosts: a bare space would end the URL in an HTTP line or be trimmed off.
    ControlAndSpace,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    UserInfo,
};

// Built at compile time as one byte of flags per ASCII code. The sets differ in how much they
// escape: '#', for example, is escaped in queries, paths and user info but kept in a fragment.
constexpr std::array<uint8_t, 128> makeEscapeTable()
{
    // Bit n set: escaped in EscapeSet n.
    std::array<uint8_t, 128> table { };
    auto add = [&](std::string_view characters, std::initializer_list<EscapeSet> sets) {
        for (char c : characters) {
            for (EscapeSet set : sets)
                table[static_cast<size_t>(c)] |= 1 << static_cast<int>(set);
        }
    };
    // Controls and DEL get every bit, so every set escapes them.
    for (size_t c = 0; c < 0x20; ++c)
        table[c] = 0xFF;
    table[0x7F] = 0xFF;
    add(" ", { EscapeSet::ControlAndSpace });
    add(" \"<>", { EscapeSet::Fragment, EscapeSet::Query, EscapeSet::SpecialQuery, EscapeSet::Path, EscapeSet::UserInfo });
    add("`", { EscapeSet::Fragment, EscapeSet::Path, EscapeSet::UserInfo });
    add("#", { EscapeSet::Query, EscapeSet::SpecialQuery, EscapeSet::Path, EscapeSet::UserInfo });
    // Only the query of a special scheme escapes an apostrophe: "?a'b" gives "?a%27b" under http:
    // but stays as it is under foo:.
    add("'", { EscapeSet::SpecialQuery });
    add("?{}", { EscapeSet::Path, EscapeSet::UserInfo });
    // User info escapes the most, '/', ':' and '@' included, so these cannot split the authority
    // when the URL is parsed again.
    add("/:;=@[\\]^|", { EscapeSet::UserInfo });
    return table;
}
constexpr auto s_escapeTable = makeEscapeTable();

bool mustEscape(unsigned char c, EscapeSet set)
{
    return c >= 0x80 || (s_escapeTable[c] & (1 << static_cast<int>(set)));
}

// A backslash still in the bytes came from a multi-byte character (GBK and Shift_JIS have it as a
// trail byte); left bare it would read as '/' when the URL is parsed again. javascript: and data:
// URLs keep their backslashes.
enum class Backslashes : bool { Keep, Escape };

// Writes each byte the set requires as '%' and two upper-case hex digits, and each backslash too
// unless told to keep them: byte 0xE4 becomes "%E4" and a backslash becomes "%5C".
void appendEscaped(std::string_view text, EscapeSet set, UrlTextBuffer& output, Backslashes backslashes = Backslashes::Escape)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (!mustEscape(byte, set) && !(c == '\\' && backslashes == Backslashes::Escape)) {
            output.append(c);
            continue;
        }
        char escaped[3] = { '%', hexDigits[byte >> 4], hexDigits[byte & 0xF] };
        output.append(escaped, 3);
    }
}

void appendLowered(std::string_view text, UrlTextBuffer& output)
{
    for (char c : text)
        output.append(toAsciiLower(c));
}

void append(std::string_view text, UrlTextBuffer& output)
{
    output.append(text.data(), text.size());
}

// A special scheme gets a path of at least "/", the strict host check, the special query set, and
// relative references of the "http:path" form.
bool isSpecialScheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" || scheme == "file";
}

// Bytes refused in every host; '%' is refused as well, but only for special schemes, in
// appendHost.
bool isForbiddenHostByte(unsigned char c)
{
    switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

bool isSingleDotSegment(std::string_view segment)
{
    return segment == "." || equalsIgnoringAsciiCase(segment, "%2e");
}

// Every mix of '.' and "%2e", in either case, counts as "..", so escaped dot segments are still
// removed.
bool isDoubleDotSegment(std::string_view segment)
{
    return segment == ".." || equalsIgnoringAsciiCase(segment, ".%2e") || equalsIgnoringAsciiCase(segment, "%2e.")
        || equalsIgnoringAsciiCase(segment, "%2e%2e");
}

// Writes straight into the caller's output and components; a failed parse leaves partial results
// there, which UrlParser::parse then clears.
class Parser {
public:
    Parser(const UrlView* base, UrlTextBuffer& output, UrlComponents& components)
        : m_base(base)
        , m_output(output)
        , m_components(components)
    {
    }

    bool parse(std::string_view input)
    {
        m_output.clear();
        m_components = UrlComponents();

        size_t schemeLength = 0;
        // Without a run of scheme characters ended by ':', the whole input is taken as a relative
        // reference.
        if (!input.empty() && isSchemeFirstCharacter(input[0])) {
            size_t i = 1;
            while (i < input.size() && isSchemeCharacter(input[i]))
                ++i;
            if (i < input.size() && input[i] == ':')
                schemeLength = i;
        }
        if (!schemeLength)
            return parseRelative(input);

        appendLowered(input.substr(0, schemeLength), m_output);
        // scheme views the lower-cased scheme inside the output, so it is read only before the
        // output is appended to or cleared.
        std::string_view scheme(m_output.data(), schemeLength);
        std::string_view rest = input.substr(schemeLength + 1);
        m_special = isSpecialScheme(scheme);
        m_backslashes = backslashesFor(scheme);
        bool isFile = scheme == "file";

        if (rest.starts_with("//")) {
            m_output.append(':');
            m_components.schemeEnd = schemeLength;
            return parseAuthorityAndRest(rest.substr(2), isFile);
        }
        // "http:path" against an http: base is a relative reference.
        if (m_special && !isFile && m_base && !m_base->components.hasOpaquePath && baseScheme() == scheme) {
            m_output.clear();
            return parseRelative(rest);
        }
        // Any other special, non-file scheme needs "//", so "https:foo" without a matching base
        // fails.
        if (m_special && !isFile)
            return false;

        m_output.append(':');
        m_components.schemeEnd = schemeLength;
        if (isFile) {
            // "file:path" has an empty host.
            append("//", m_output);
            beginAuthority();
            endAuthority();
            return parsePathQueryAndFragment(rest);
        }
        // A non-special scheme with a leading '/' keeps a hierarchical path without an authority,
        // and its dot segments are removed: "foo:/a/./b" gives "foo:/a/b".
        if (rest.starts_with('/')) {
            m_components.pathStart = m_output.size();
            return parsePathQueryAndFragment(rest);
        }
        return parseOpaquePath(rest);
    }

private:
    static Backslashes backslashesFor(std::string_view scheme)
    {
        return scheme == "javascript" || scheme == "data" ? Backslashes::Keep : Backslashes::Escape;
    }

    std::string_view baseScheme() const { return m_base->text.substr(0, m_base->components.schemeEnd); }

    std::string_view basePart(size_t start, size_t end) const { return m_base->text.substr(start, end - start); }

    bool parseRelative(std::string_view input)
    {
        if (!m_base)
            return false;
        const UrlComponents& base = m_base->components;
        // Escaping follows the base's scheme, because the result takes that scheme.
        m_special = isSpecialScheme(baseScheme());
        m_backslashes = backslashesFor(baseScheme());

        // Against an opaque path, only an empty reference or a fragment resolves: "#top" against
        // "javascript:x" gives "javascript:x#top".
        if (base.hasOpaquePath) {
            if (!input.empty() && input[0] != '#')
                return false;
            copyBaseThroughQuery();
            return parseQueryAndFragment(input);
        }

        // A scheme-relative reference keeps only the base's scheme and ':'.
        if (input.starts_with("//")) {
            append(basePart(0, base.schemeEnd + 1), m_output);
            m_components.schemeEnd = base.schemeEnd;
            return parseAuthorityAndRest(input.substr(2), baseScheme() == "file");
        }

        // Scheme and authority stay the base's, at the same offsets.
        append(basePart(0, base.pathStart), m_output);
        // The base's offsets all stay valid, because the output now holds the base's text up to
        // pathStart; the steps that follow overwrite the path and query offsets.
        m_components = base;
        m_components.hasQuery = false;
        m_components.hasFragment = false;

        // An empty reference or a fragment keeps the base's path and its query.
        if (input.empty() || input[0] == '#') {
            copyBaseThroughQuery();
            return parseQueryAndFragment(input);
        }
        if (input[0] == '?') {
            append(basePart(base.pathStart, base.pathEnd), m_output);
            m_components.pathEnd = m_output.size();
            return parseQueryAndFragment(input);
        }
        if (input[0] == '/')
            return parsePathQueryAndFragment(input);

        // Merge with the base path less its last segment.
        std::string_view basePath = basePart(base.pathStart, base.pathEnd);
        // With no '/' in the base path nothing is kept, and the merged path starts at the input's
        // first segment.
        size_t lastSlash = basePath.rfind('/');
        if (lastSlash != s_notFound)
            append(basePath.substr(0, lastSlash), m_output);
        // false makes the input count as segments added after the kept base path, so base path
        // "/a/b" and input "c" give "/a/c".
        return parsePathQueryAndFragment(input, false);
    }

    void copyBaseThroughQuery()
    {
        const UrlComponents& base = m_base->components;
        // Appends the base's text from where the output ends up to queryEnd, so the output must
        // already be a prefix of that text: either empty or the base up to its pathStart.
        append(basePart(m_output.size(), base.queryEnd), m_output);
        m_components = base;
        m_components.hasFragment = false;
    }

    void beginAuthority()
    {
        m_components.hasAuthority = true;
        // All user and host offsets start at the current end, so any part never written reads as
        // empty.
        m_components.userStart = m_components.userEnd = m_components.passwordEnd = m_output.size();
        m_components.hostStart = m_components.hostEnd = m_output.size();
    }

    void endAuthority() { m_components.pathStart = m_output.size(); }

    // rest follows the "//" of a URL whose output already holds the scheme and ':'.
    bool parseAuthorityAndRest(std::string_view rest, bool isFile)
    {
        append("//", m_output);
        beginAuthority();
        // The authority ends at the first '/', '?' or '#'; a backslash does not end it.
        size_t authorityEnd = rest.find_first_of("/?#");
        if (authorityEnd == s_notFound)
            authorityEnd = rest.size();
        std::string_view authority = rest.substr(0, authorityEnd);

        std::string_view hostAndPort = authority;
        // The last '@' splits user info from the host, so an earlier '@' is escaped into the user
        // info: "a@b@h" gives user "a%40b".
        size_t at = authority.rfind('@');
        if (at != s_notFound) {
            std::string_view userInfo = authority.substr(0, at);
            // The first ':' splits user from password; any later ':' stays in the password,
            // escaped.
            size_t colon = userInfo.find(':');
            appendEscaped(userInfo.substr(0, colon), EscapeSet::UserInfo, m_output, m_backslashes);
            m_components.userEnd = m_output.size();
            // An empty password writes nothing, so "u:@h" gives "u@h" and password() is empty.
            if (colon != s_notFound && colon + 1 < userInfo.size()) {
                m_output.append(':');
                appendEscaped(userInfo.substr(colon + 1), EscapeSet::UserInfo, m_output, m_backslashes);
            }
            m_components.passwordEnd = m_output.size();
            // The '@' is written only if a user or password was; "@h" gives just "h".
            if (m_components.passwordEnd > m_components.userStart)
                m_output.append('@');
            hostAndPort = authority.substr(at + 1);
        }

        std::string_view host = hostAndPort;
        std::string_view port;
        bool hasPort = false;
        // In a bracketed host, a port may only come after the ']' and a ':'; "[::1]x" fails.
        if (hostAndPort.starts_with('[')) {
            size_t close = hostAndPort.find(']');
            if (close == s_notFound)
                return false;
            host = hostAndPort.substr(0, close + 1);
            std::string_view after = hostAndPort.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':')
                    return false;
                port = after.substr(1);
                hasPort = true;
            }
        } else if (size_t colon = hostAndPort.find(':'); colon != s_notFound) {
            host = hostAndPort.substr(0, colon);
            port = hostAndPort.substr(colon + 1);
            hasPort = true;
        }

        m_components.hostStart = m_output.size();
        if (!appendHost(host, isFile))
            return false;
        m_components.hostEnd = m_output.size();
        if (hasPort && !appendPort(port))
            return false;
        endAuthority();
        return parsePathQueryAndFragment(rest.substr(authorityEnd));
    }

    bool appendHost(std::string_view host, bool isFile)
    {
        if (host.starts_with('[')) {
            // Between the brackets there must be at least one character, and only hex digits, ':'
            // and '.' are allowed; the address's layout is not checked.
            if (host.size() < 3 || host.back() != ']')
                return false;
            for (char c : host.substr(1, host.size() - 2)) {
                if (!(isASCIIDigit(c) || (toAsciiLower(c) >= 'a' && toAsciiLower(c) <= 'f') || c == ':' || c == '.'))
                    return false;
            }
            appendLowered(host, m_output);
            return true;
        }
        if (m_special) {
            // Host names reach here in ASCII form; one still holding other bytes names no host.
            if (host.empty())
                return isFile;
            // Each byte must be printable ASCII, not '%' and not forbidden; the host is then
            // copied lower-cased, so "Ex.COM" gives "ex.com".
            for (char c : host) {
                auto byte = static_cast<unsigned char>(c);
                if (byte < 0x21 || byte >= 0x7F || byte == '%' || isForbiddenHostByte(byte))
                    return false;
            }
            appendLowered(host, m_output);
            return true;
        }
        for (char c : host) {
            if (isForbiddenHostByte(static_cast<unsigned char>(c)))
                return false;
        }
        // A non-special host may be empty and keeps its case; controls, spaces and bytes of 0x80
        // and above are escaped.
        appendEscaped(host, EscapeSet::ControlAndSpace, m_output, m_backslashes);
        return true;
    }

    bool appendPort(std::string_view digits)
    {
        if (digits.empty())
            return true;
        uint32_t value = 0;
        for (char c : digits) {
            if (!isASCIIDigit(c))
                return false;
            value = value * 10 + static_cast<uint32_t>(c - '0');
            // The check runs after each digit, so the value never grows beyond 65535 * 10 + 9;
            // "65536" fails, while leading zeros pass.
            if (value > 65535)
                return false;
        }
        auto port = static_cast<uint16_t>(value);
        std::string_view scheme(m_output.data(), m_components.schemeEnd);
        if (defaultPortForScheme(scheme) == port)
            return true;
        m_output.append(':');
        char text[5];
        size_t length = 0;
        // The digits come out last-first and are written back in order; the do-while writes "0"
        // for port 0.
        do {
            text[length++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        while (length)
            m_output.append(text[--length]);
        m_components.port = port;
        return true;
    }

    // The output ends where the path begins, or, when merging, with the base path less its last segment.
    bool parsePathQueryAndFragment(std::string_view rest, bool absolute = true)
    {
        size_t pathEnd = rest.find_first_of("?#");
        if (pathEnd == s_notFound)
            pathEnd = rest.size();
        std::string_view path = rest.substr(0, pathEnd);
        bool hasSegments = true;
        // An absolute path drops one leading '/' and has no segments only when it is empty; a
        // merged path always has at least one segment.
        if (absolute) {
            hasSegments = !path.empty();
            if (path.starts_with('/'))
                path.remove_prefix(1);
        }

        bool endsInDirectory = false;
        // Walks the '/'-separated segments: "/a/../b" gives "/b", and "/a/" gives "/a/", because
        // its last segment is empty.
        while (hasSegments) {
            size_t slash = path.find('/');
            std::string_view segment = path.substr(0, slash);
            endsInDirectory = false;
            if (isDoubleDotSegment(segment)) {
                removeLastSegment();
                endsInDirectory = true;
            } else if (isSingleDotSegment(segment))
                endsInDirectory = true;
            else {
                m_output.append('/');
                appendEscaped(segment, EscapeSet::Path, m_output, m_backslashes);
            }
            if (slash == s_notFound)
                break;
            path.remove_prefix(slash + 1);
        }
        if (endsInDirectory || (m_special && m_output.size() == m_components.pathStart))
            m_output.append('/');

        // Without an authority, a path starting "//" would read as one.
        std::string_view written(m_output.data() + m_components.pathStart, m_output.size() - m_components.pathStart);
        // "foo:/..//a" would give the path "//a", which is written as "/.//a".
        if (!m_components.hasAuthority && written.starts_with("//")) {
            // Grows the output by two bytes and shifts the path right; after the resize only
            // written's size is read, not its data.
            m_output.resize(m_output.size() + 2);
            char* start = m_output.data() + m_components.pathStart;
            std::memmove(start + 2, start, written.size());
            start[0] = '/';
            start[1] = '.';
        }
        m_components.pathEnd = m_output.size();
        return parseQueryAndFragment(rest.substr(pathEnd));
    }

    void removeLastSegment()
    {
        std::string_view written(m_output.data() + m_components.pathStart, m_output.size() - m_components.pathStart);
        size_t lastSlash = written.rfind('/');
        // Cuts the output at the path's last '/', or back to pathStart: "/a/b" becomes "/a", and
        // ".." at the root removes nothing.
        m_output.resize(m_components.pathStart + (lastSlash == s_notFound ? 0 : lastSlash));
    }

    bool parseOpaquePath(std::string_view rest)
    {
        m_components.hasOpaquePath = true;
        m_components.pathStart = m_output.size();
        size_t pathEnd = rest.find_first_of("?#");
        if (pathEnd == s_notFound)
            pathEnd = rest.size();
        // An opaque path keeps its dots and most punctuation; only controls, spaces, bytes of 0x80
        // and above and, outside javascript: and data:, backslashes are escaped.
        appendEscaped(rest.substr(0, pathEnd), EscapeSet::ControlAndSpace, m_output, m_backslashes);
        m_components.pathEnd = m_output.size();
        return parseQueryAndFragment(rest.substr(pathEnd));
    }

    // tail is empty or begins with '?' or '#'; the output ends with the path.
    bool parseQueryAndFragment(std::string_view tail)
    {
        if (tail.starts_with('?')) {
            size_t hash = tail.find('#');
            m_output.append('?');
            // The query runs to the first '#', so hash - 1 is its length after the '?'.
            appendEscaped(tail.substr(1, hash == s_notFound ? s_notFound : hash - 1),
                m_special ? EscapeSet::SpecialQuery : EscapeSet::Query, m_output, m_backslashes);
            m_components.hasQuery = true;
            tail = hash == s_notFound ? std::string_view() : tail.substr(hash);
        }
        // Without a query, queryEnd equals pathEnd, so withoutFragment() and pathAndQuery() stop
        // at the path.
        m_components.queryEnd = m_components.hasQuery ? m_output.size() : m_components.pathEnd;
        if (tail.starts_with('#')) {
            m_output.append('#');
            appendEscaped(tail.substr(1), EscapeSet::Fragment, m_output, m_backslashes);
            m_components.hasFragment = true;
        }
        return true;
    }

    const UrlView* m_base;
    UrlTextBuffer& m_output;
    UrlComponents& m_components;
    bool m_special { false };
    Backslashes m_backslashes { Backslashes::Escape };
};

} // namespace

bool UrlParser::parse(std::string_view input, const UrlView* base, UrlTextBuffer& output, UrlComponents& components)
{
    Parser parser(base, output, components);
    if (parser.parse(input))
        return true;
    // A failed parse always leaves an empty output and default components.
    output.clear();
    components = UrlComponents();
    return false;
}

} // namespace quillorbit
