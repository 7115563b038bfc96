/*
 * Tests the cross-origin parts: the access check on a response's fields, the origin text of a URL,
 * the simple request test, and parsing of preflight answers. A parsed result decides whether a
 * later request is allowed and when it expires, and the cache applies that result per origin and
 * URL.
 */
#include "CrossOriginAccessCheck.h"
#include "CrossOriginPreflightCache.h"
#include "CrossOriginRules.h"

#include <gtest/gtest.h>

using namespace quillorbit;

// For each case, PassEveryAnswer must accept the answer and leave errorText empty. Standard must
// give the case's verdict, with errorText empty exactly when the check passes.
TEST(CrossOriginAccessCheck, BuiltInPagesPassEveryAnswerOthersKeepTheStandardTest)
{
    struct Case {
        const char* label;
        HttpHeaderFields answer;
        StoredCredentials credentials;
        bool standardPasses;
    };
    // Under Standard, "*" matches only without credentials, and the page origin "null" matches the
    // literal "null". Field names match in any case. With credentials, the answer also needs
    // Access-Control-Allow-Credentials set to "true".
    const Case cases[] = {
        { "no access-control fields", { }, StoredCredentials::DoNotAllow, false },
        { "any origin", { { "Access-Control-Allow-Origin", "*" } }, StoredCredentials::DoNotAllow, true },
        { "any origin with credentials", { { "Access-Control-Allow-Origin", "*" } }, StoredCredentials::Allow, false },
        { "some other origin", { { "Access-Control-Allow-Origin", "http://other.example" } }, StoredCredentials::DoNotAllow, false },
        { "this origin", { { "access-control-allow-origin", "null" } }, StoredCredentials::DoNotAllow, true },
        { "credentials refused", { { "Access-Control-Allow-Origin", "null" } }, StoredCredentials::Allow, false },
        { "credentials allowed", { { "Access-Control-Allow-Origin", "null" }, { "Access-Control-Allow-Credentials", "true" } }, StoredCredentials::Allow, true },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.label);
        // errorText is fresh for each case and still empty after the PassEveryAnswer call, so the
        // final check sees only what Standard wrote.
        std::string errorText;
        EXPECT_TRUE(crossOriginAccessCheck(test.answer, test.credentials, "null", errorText, CrossOriginCheckPolicy::PassEveryAnswer));
        EXPECT_EQ(errorText, "");
        EXPECT_EQ(crossOriginAccessCheck(test.answer, test.credentials, "null", errorText, CrossOriginCheckPolicy::Standard), test.standardPasses);
        EXPECT_EQ(errorText.empty(), test.standardPasses);
    }
}

TEST(CrossOriginRules, OriginOfUrl)
{
    // The origin keeps scheme, lowercased host and a non-default port. It drops user info, path,
    // query and the default port (80 for http, 443 for https), keeps IPv6 brackets, and gives
    // "null" for file:, about: and empty URLs.
    const std::pair<const char*, const char*> cases[] = {
        { "http://Example.com/a?b", "http://example.com" },
        { "http://example.com:80/", "http://example.com" },
        { "https://example.com:443", "https://example.com" },
        { "http://127.0.0.1:8080/x", "http://127.0.0.1:8080" },
        { "http://u:p@h:81/", "http://h:81" },
        { "http://[::1]:9/", "http://[::1]:9" },
        { "file:///tmp/page.html", "null" },
        { "about:blank", "null" },
        { "", "null" },
    };
    for (auto& [url, origin] : cases)
        EXPECT_EQ(originOfUrl(url), origin) << url;
}

TEST(CrossOriginRules, SimpleRequests)
{
    struct Case {
        const char* method;
        HttpHeaderFields fields;
        bool simple;
    };
    // GET with no fields is simple. POST with a form or text/plain Content-Type is simple, with
    // parameters such as charset ignored, and an Accept field is fine. A JSON type, a custom field
    // or PUT makes the request need a preflight.
    const Case cases[] = {
        { "GET", { }, true },
        { "POST", { { "Content-Type", "application/x-www-form-urlencoded; charset=UTF-8" } }, true },
        { "POST", { { "Content-Type", "text/plain" }, { "Accept", "*/*" } }, true },
        { "POST", { { "Content-Type", "application/json" } }, false },
        { "GET", { { "X-Requested-With", "XMLHttpRequest" } }, false },
        { "PUT", { }, false },
    };
    for (auto& test : cases)
        EXPECT_EQ(isSimpleCrossOriginRequest(test.method, test.fields), test.simple) << test.method;
}

TEST(CrossOriginRules, PreflightListsAndExpiry)
{
    // An absent, unreadable or negative Max-Age gives 5 seconds, and any larger age is capped at
    // 600. For example "86400" gives an expiry of 1000 + 600, and a number too long for any
    // integer also gives 600.
    const std::pair<std::optional<std::string>, double> maxAges[] = {
        { std::nullopt, 5 }, { "junk", 5 }, { "-3", 5 }, { "30", 30 }, { "86400", 600 }, { "99999999999999999999999", 600 },
    };
    for (auto& [maxAge, seconds] : maxAges) {
        HttpHeaderFields answer { { "Access-Control-Allow-Methods", "PUT, DELETE" } };
        if (maxAge)
            answer.emplace_back("Access-Control-Max-Age", *maxAge);
        // The third argument is the time now, in seconds; the result expires at now plus the
        // clamped age.
        auto result = CrossOriginPreflightResult::parse(answer, StoredCredentials::DoNotAllow, 1000);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->expiry(), 1000 + seconds) << maxAge.value_or("absent");
    }
    // A method list without commas, or a header name that isn't a token, makes parse reject the
    // whole answer.
    EXPECT_FALSE(CrossOriginPreflightResult::parse({ { "Access-Control-Allow-Methods", "PUT DELETE" } }, StoredCredentials::DoNotAllow, 0));
    EXPECT_FALSE(CrossOriginPreflightResult::parse({ { "Access-Control-Allow-Headers", "X-A, (bad)" } }, StoredCredentials::DoNotAllow, 0));

    auto result = CrossOriginPreflightResult::parse({ { "Access-Control-Allow-Methods", "PUT" }, { "Access-Control-Allow-Headers", "X-Token" } },
        StoredCredentials::DoNotAllow, 0);
    ASSERT_TRUE(result);
    std::string errorText;
    // Listed headers match in any case, and a simple GET passes without being listed. An unlisted
    // method or header fails. So does a credentialed request, since this result was parsed without
    // credentials.
    EXPECT_TRUE(result->allows("PUT", { { "x-token", "1" } }, StoredCredentials::DoNotAllow, errorText));
    EXPECT_TRUE(result->allows("GET", { { "Content-Type", "text/plain" } }, StoredCredentials::DoNotAllow, errorText));
    EXPECT_FALSE(result->allows("DELETE", { }, StoredCredentials::DoNotAllow, errorText));
    EXPECT_FALSE(result->allows("PUT", { { "X-Other", "1" } }, StoredCredentials::DoNotAllow, errorText));
    EXPECT_FALSE(result->allows("PUT", { }, StoredCredentials::Allow, errorText));

    // Entries are keyed by origin and URL. A result parsed at time 0 with the 5-second default can
    // be used at 4 but not at 6, and never for another URL or origin.
    CrossOriginPreflightCache cache;
    cache.add("null", "http://h/x", *result);
    EXPECT_TRUE(cache.canSkipPreflight("null", "http://h/x", "PUT", { }, StoredCredentials::DoNotAllow, 4));
    EXPECT_FALSE(cache.canSkipPreflight("null", "http://h/y", "PUT", { }, StoredCredentials::DoNotAllow, 4));
    EXPECT_FALSE(cache.canSkipPreflight("http://a", "http://h/x", "PUT", { }, StoredCredentials::DoNotAllow, 4));
    EXPECT_FALSE(cache.canSkipPreflight("null", "http://h/x", "PUT", { }, StoredCredentials::DoNotAllow, 6));
}
