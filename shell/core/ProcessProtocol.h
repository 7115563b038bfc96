#pragma once

#include "MonitorList.h"
#include "ServiceHosts.h"

#include <glib.h>
#include <optional>
#include <string>
#include <vector>

// The messages between the program (host) and its web process extension (script side). Both halves
// read the names and payloads from here; each message has one encoder and one decoder. Payloads are
// GVariants; encoders return floating references.
namespace quillorbit::protocol {

enum class WindowKind : uint8_t { Login, Feed, Display };
const char* windowKindName(WindowKind);
std::optional<WindowKind> windowKindFromName(std::string_view);

// The login and control window is made by the host at start-up and always has this handle; the
// script side numbers every later window from 2.
constexpr uint32_t kLoginWindowHandle = 1;

// Script side to host.
struct CreateWindow { uint32_t handle; WindowKind kind; ScreenRect rect; };
struct LoadHtml { uint32_t handle; std::string html; std::string baseUri; };
struct LoadUri { uint32_t handle; std::string uri; };
struct ShowWindow { uint32_t handle; bool show; };
struct MoveToScreen { uint32_t handle; int32_t screen; };
struct DestroyWindow { uint32_t handle; };
struct BeginDrag { uint32_t handle; };
struct OpenBrowser { std::string uri; };
// A page's alert or confirm, sent through the calling page to its own view. The program shows the box
// and replies with a MessageBoxAnswer once it is closed (or its window or document is gone).
enum class MessageBoxKind : uint8_t { Alert, Confirm };
struct MessageBoxRequest { MessageBoxKind kind; std::string text; };
// The reply: true for OK or Yes.
struct MessageBoxAnswer { bool confirmed; };

// Host to script side.
// The window of a view's page, named by the page id that the view and the extension's page share; sent
// to every extension before the view loads anything.
struct PageKind { uint32_t handle; WindowKind kind; uint64_t pageId; };
struct WindowDestroyed { uint32_t handle; };

// The built-in pages' HTTP cookie store, for the web views' own store (the display page's):
// "a(ssssbbbx)", name, value, domain, path, host-only, Secure, HttpOnly, expiry (0: a session cookie).
struct StoredCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path;
    bool hostOnly;
    bool secure;
    bool httpOnly;
    int64_t expires;
};
inline constexpr const char* kStoreCookies = "StoreCookies";
inline constexpr const char* kStoreCookiesType = "a(ssssbbbx)";
std::vector<StoredCookie> decodeStoreCookies(GVariant*);

// The extension's initialisation data: the monitors, the service's hosts, and the login window's page
// id when its view is there before the web process (0 otherwise: a PageKind names it then).
struct ExtensionInit { MonitorList monitors; ServiceHosts hosts; uint64_t loginPageId { 0 }; };

#define QUILLORBIT_PROCESS_MESSAGE(Type) \
    inline constexpr const char* k##Type = #Type; \
    GVariant* encode(const Type&); \
    std::optional<Type> decode##Type(GVariant*);

QUILLORBIT_PROCESS_MESSAGE(CreateWindow)
QUILLORBIT_PROCESS_MESSAGE(LoadHtml)
QUILLORBIT_PROCESS_MESSAGE(LoadUri)
QUILLORBIT_PROCESS_MESSAGE(ShowWindow)
QUILLORBIT_PROCESS_MESSAGE(MoveToScreen)
QUILLORBIT_PROCESS_MESSAGE(DestroyWindow)
QUILLORBIT_PROCESS_MESSAGE(BeginDrag)
QUILLORBIT_PROCESS_MESSAGE(OpenBrowser)
QUILLORBIT_PROCESS_MESSAGE(MessageBoxRequest)
QUILLORBIT_PROCESS_MESSAGE(MessageBoxAnswer)
QUILLORBIT_PROCESS_MESSAGE(PageKind)
QUILLORBIT_PROCESS_MESSAGE(WindowDestroyed)
QUILLORBIT_PROCESS_MESSAGE(ExtensionInit)

#undef QUILLORBIT_PROCESS_MESSAGE

} // namespace quillorbit::protocol
