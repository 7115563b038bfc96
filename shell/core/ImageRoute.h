#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillorbit {

// Images whose format the engine cannot decode (DDS, TGA) reach the page through a URI scheme of the
// program: the web process rewrites the request of such an image to it, and the program fetches the
// original address, decodes, and answers a PNG. These are the rules both halves share.

inline constexpr char kImageScheme[] = "quillorbit-image";

// "quillorbit-image:" followed by the original address, unchanged.
std::string routedImageUri(std::string_view original);
// The original http or https address of a routed one; none for anything else.
std::optional<std::string> originalImageUri(std::string_view routed);
bool isRoutedImageUri(std::string_view);

// What one page's requests become. Every http(s) image load is routed, so that an image decodes in
// one request wherever it is used (an <img> in a document or not, a CSS background); the engine's own
// formats come back unchanged. An image whose routed load failed is marked by the page side and loaded
// once more on the engine's own path, which also follows what the route refuses (a redirect to another
// origin). FailedImages is the other way round, for measuring it: only marked images are routed.
//
// Redirects: the engine refuses a redirect to the program's scheme, and the image's origin (whether a
// canvas it is drawn on is tainted) is judged by the address the page asked for. So the program follows
// a routed image's redirects only within that address's origin, and with FailedImages a marked address
// whose first load was redirected is routed straight to the end of its chain, and only when the whole
// chain stays in that origin. An image behind a redirect to another origin is never shown as the first
// address's.
class ImageRouteDecisions {
public:
    enum class Mode { AllImages, FailedImages };
    enum class Decision { PassThrough, Route, Cancel };
    struct Outcome {
        Decision decision { Decision::PassThrough };
        // For Route: the address the program is to fetch.
        std::string target;
        bool operator==(const Outcome&) const = default;
    };

    explicit ImageRouteDecisions(Mode mode = Mode::AllImages) : m_mode(mode) { }

    // A request about to be sent: its address, whether it is an image load (Sec-Fetch-Dest: image), and
    // the address whose answer redirected to it (empty for a first request).
    Outcome requestWillBeSent(std::string_view uri, bool isImage, std::string_view redirectedFrom);
    // The page saw the image at this address fail: its next load takes the other path.
    void markFailed(std::string_view uri);

private:
    // The end of the redirect chain from uri, or none when it leaves uri's origin or does not end.
    std::optional<std::string> sameOriginChainEnd(const std::string& uri) const;

    Mode m_mode;
    // Addresses marked by the page.
    std::unordered_set<std::string> m_marked;
    // Where each address's last answer redirected to.
    std::unordered_map<std::string, std::string> m_redirects;
};

// Whether the program may follow a routed image's redirect from first (the page's address) to next,
// given the request's Sec-Fetch-Mode and Sec-Fetch-Site. Within first's origin it always may. Into another
// origin only when the image is of another origin than the page and no CORS is asked for: the engine
// then taints the image whatever the redirect, so nothing becomes readable that was not.
bool mayFollowImageRedirect(std::string_view fetchMode, std::string_view fetchSite, std::string_view first, std::string_view next);

// The origin of an http(s) address (scheme, host and port as written, letter case ignored in the scheme
// and host), or none.
std::optional<std::string> httpOrigin(std::string_view uri);

} // namespace quillorbit
