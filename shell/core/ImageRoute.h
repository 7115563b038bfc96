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

// What one page's requests become. By default only images the engine failed on are routed: the page
// side marks such an image's address and loads it again, and that second request goes through the
// program. PNG, JPEG and everything else the engine decodes keep the engine's path. With routeAll, every
// http(s) image request is routed (for measuring that route against this one).
//
// Redirects: the engine refuses a redirect to the program's scheme, and the image's origin (whether a
// canvas it is drawn on is tainted) is judged by the address the page asked for. So a marked address
// whose first load was redirected is routed straight to the end of its chain, and only when every
// address of the chain has that first address's origin; an image behind a redirect to another origin
// is left to fail, never shown as the first address's.
class ImageRouteDecisions {
public:
    enum class Decision { PassThrough, Route, Cancel };
    struct Outcome {
        Decision decision { Decision::PassThrough };
        // For Route: the address the program is to fetch.
        std::string target;
        bool operator==(const Outcome&) const = default;
    };

    explicit ImageRouteDecisions(bool routeAll = false) : m_routeAll(routeAll) { }

    // A request about to be sent: its address, whether it is an image load (Sec-Fetch-Dest: image), and
    // the address whose answer redirected to it (empty for a first request).
    Outcome requestWillBeSent(std::string_view uri, bool isImage, std::string_view redirectedFrom);
    // The page saw the image at this address fail: its next load is routed.
    void markFailed(std::string_view uri);

private:
    // The end of the redirect chain from uri, or none when it leaves uri's origin or does not end.
    std::optional<std::string> sameOriginChainEnd(const std::string& uri) const;

    bool m_routeAll;
    // Addresses marked by the page.
    std::unordered_set<std::string> m_marked;
    // Where each address's last answer redirected to.
    std::unordered_map<std::string, std::string> m_redirects;
};

// The origin of an http(s) address (scheme, host and port as written, letter case ignored in the scheme
// and host), or none.
std::optional<std::string> httpOrigin(std::string_view uri);

} // namespace quillorbit
