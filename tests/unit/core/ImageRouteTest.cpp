/*
 * Tests image routing. routedImageUri wraps an address in the quillorbit-image: scheme, and
 * originalImageUri unwraps it only when http or https is inside. httpOrigin normalizes origins,
 * and mayFollowImageRedirect decides which redirects the program follows itself.
 * ImageRouteDecisions turns each request into Route, PassThrough or Cancel. It remembers addresses
 * marked failed and, in FailedImages mode, redirect chains. play feeds one page's steps in order,
 * so each mark affects only later steps.
 */
#include "ImageRoute.h"

#include <gtest/gtest.h>

namespace quillorbit {
namespace {

using Decision = ImageRouteDecisions::Decision;

TEST(ImageRoute, RoutedAddressesCarryTheOriginalUnchanged)
{
    const std::string original = "http://h.example:81/a b/%E4.dds?x=1&y=%2F#frag";
    // The round trip keeps spaces, percent escapes, the port, the query and the fragment as they
    // were.
    EXPECT_EQ(originalImageUri(routedImageUri(original)), original);
    EXPECT_EQ(originalImageUri("QUILLORBIT-IMAGE:https://h/a.tga"), "https://h/a.tga");
    // Refused: a file or data address inside, nothing inside, and an address without the prefix.
    for (const char* refused : { "quillorbit-image:file:///etc/passwd", "quillorbit-image:data:,x", "quillorbit-image:", "http://h/a.dds" })
        EXPECT_EQ(originalImageUri(refused), std::nullopt) << refused;
}

TEST(ImageRoute, OriginsOfAddresses)
{
    // Scheme and host are lowercased. Ports 80 for http and 443 for https are dropped, as are user
    // info, path, query and fragment. Schemes other than http(s), and "http:/h" with no authority,
    // give no origin.
    const struct {
        const char* uri;
        std::optional<std::string> origin;
    } cases[] = {
        { "http://H.example/a.dds", "http://h.example" },
        { "HTTP://h.example:80/a", "http://h.example" },
        { "https://h.example:443?q", "https://h.example" },
        { "https://h.example:8443#f", "https://h.example:8443" },
        { "http://user:pw@h.example:81/", "http://h.example:81" },
        { "ftp://h.example/", std::nullopt },
        { "http:/h", std::nullopt },
    };
    for (auto& test : cases)
        EXPECT_EQ(httpOrigin(test.uri), test.origin) << test.uri;
}

TEST(ImageRoute, RedirectsFollowedByTheProgram)
{
    // In these cases, no-cors with cross-site or same-site follows to any http(s) origin. Other
    // combinations follow only within the first address's origin, where h and h:80 are the same.
    // Mode is compared without regard to case, and file or quillorbit-image targets are never
    // followed.
    const struct {
        const char* mode;
        const char* site;
        const char* first;
        const char* next;
        bool follow;
    } cases[] = {
        { "no-cors", "same-origin", "http://h/a", "http://h:80/b", true },
        { "no-cors", "same-origin", "http://h/a", "http://other/b", false },
        { "no-cors", "none", "http://h/a", "http://other/b", false },
        { "no-cors", "", "http://h/a", "http://other/b", false },
        { "cors", "cross-site", "http://h/a", "http://h/b", true },
        { "cors", "cross-site", "http://h/a", "http://other/b", false },
        { "no-cors", "cross-site", "http://h/a", "https://other/b", true },
        { "No-CORS", "same-site", "http://a.h/x", "http://b.h/y", true },
        { "no-cors", "cross-site", "http://h/a", "file:///etc/passwd", false },
        { "no-cors", "cross-site", "http://h/a", "quillorbit-image:http://h/b", false },
    };
    for (auto& test : cases)
        EXPECT_EQ(mayFollowImageRedirect(test.mode, test.site, test.first, test.next), test.follow)
            << test.mode << " " << test.site << " " << test.first << " -> " << test.next;
}

// One page's requests in order: (address, image load, redirected from), what becomes of each, and an
// address the page marks after it.
struct Step {
    const char* label;
    const char* uri;
    bool isImage;
    const char* from;
    Decision decision;
    // Stays empty for any outcome other than Route.
    const char* target { "" };
    const char* markAfter { nullptr };
};

// Each outcome, decision plus target, is checked before markAfter is applied.
void play(ImageRouteDecisions& decisions, std::initializer_list<Step> steps)
{
    for (auto& step : steps) {
        ImageRouteDecisions::Outcome want { step.decision, step.target };
        EXPECT_EQ(decisions.requestWillBeSent(step.uri, step.isImage, step.from), want) << step.label;
        if (step.markAfter)
            decisions.markFailed(step.markAfter);
    }
}

TEST(ImageRoute, EveryImageIsRoutedUntilItsRoutedLoadFailed)
{
    ImageRouteDecisions decisions;
    // In the default mode every http(s) image is routed to its own address until that address is
    // marked failed. Non-images, images reached through a redirect, and data addresses pass
    // through. Any quillorbit-image request from a page is cancelled, whether or not it is an
    // image.
    play(decisions, {
        { "a PNG", "http://h/a.png", true, "", Decision::Route, "http://h/a.png" },
        { "a DDS", "https://h/a.dds", true, "", Decision::Route, "https://h/a.dds", "https://h/a.dds" },
        { "the DDS after its routed load failed", "https://h/a.dds", true, "", Decision::PassThrough },
        { "a script", "http://h/a.js", false, "", Decision::PassThrough },
        { "an image of the engine's path, redirected", "http://other/b.png", true, "https://h/a.dds", Decision::PassThrough },
        { "a page's own routed request", "quillorbit-image:http://h/a.dds", true, "", Decision::Cancel },
        { "a page's own routed frame", "quillorbit-image:http://h/x", false, "", Decision::Cancel },
        { "data", "data:image/png;base64,AA", true, "", Decision::PassThrough },
    });
}

TEST(ImageRoute, OnlyImagesThePageMarkedAreRoutedWhenOnlyFailedOnesAre)
{
    // Images pass through until their address is marked failed, and are routed after that. A
    // non-image request to a marked address still passes.
    ImageRouteDecisions decisions(ImageRouteDecisions::Mode::FailedImages);
    play(decisions, {
        { "a PNG", "http://h/a.png", true, "", Decision::PassThrough },
        { "a DDS, first time", "http://h/a.dds", true, "", Decision::PassThrough, "", "http://h/a.dds" },
        { "the DDS again", "http://h/a.dds", true, "", Decision::Route, "http://h/a.dds" },
        { "a style at a marked address", "http://h/a.dds", false, "", Decision::PassThrough },
        { "a page's own routed request", "quillorbit-image:http://h/a.dds", true, "", Decision::Cancel },
        { "a page's own routed frame", "quillorbit-image:http://h/x", false, "", Decision::Cancel },
        { "not http", "data:image/png;base64,AA", true, "", Decision::PassThrough },
    });
    // A blob address passes through even after it is marked, since it is not http.
    decisions.markFailed("blob:http://h/1");
    EXPECT_EQ(decisions.requestWillBeSent("blob:http://h/1", true, "").decision, Decision::PassThrough);
}

// The image's origin is the first address's: a chain is routed to its end only when it stays in that
// origin, and a redirect's own request (which the engine would refuse rerouted) never is.
TEST(ImageRoute, RedirectsAreRoutedToTheirEndWithinOneOriginWhenOnlyFailedOnesAre)
{
    ImageRouteDecisions decisions(ImageRouteDecisions::Mode::FailedImages);
    // The chain r1 to r2 to h:80/b.dds stays in r1's origin. After r1 is marked, a fresh load of
    // r1 is routed straight to the chain's end. Marking h/x after its chain left the origin does
    // not route it, and neither does a chain that loops back to l1. Requests that carry a
    // redirected-from address always pass.
    play(decisions, {
        { "same origin, first load", "http://h/r1", true, "", Decision::PassThrough },
        { "same origin, hop 1", "http://h/r2", true, "http://h/r1", Decision::PassThrough },
        { "same origin, hop 2", "http://h:80/b.dds", true, "http://h/r2", Decision::PassThrough, "", "http://h/r1" },
        { "same origin, again", "http://h/r1", true, "", Decision::Route, "http://h:80/b.dds" },
        { "other origin, first load", "http://h/x", true, "", Decision::PassThrough },
        { "other origin, redirected", "http://other/b.dds", true, "http://h/x", Decision::PassThrough, "", "http://h/x" },
        { "other origin, again", "http://h/x", true, "", Decision::PassThrough },
        { "other origin, its redirect again", "http://other/b.dds", true, "http://h/x", Decision::PassThrough },
        { "a loop", "http://h/l1", true, "", Decision::PassThrough },
        { "a loop, back", "http://h/l1", true, "http://h/l1", Decision::PassThrough, "", "http://h/l1" },
        { "a loop, again", "http://h/l1", true, "", Decision::PassThrough },
    });
}

} // namespace
} // namespace quillorbit
