#pragma once

#include <webkit2/webkit-web-extension.h>

namespace quillorbit {

// Puts every page of the web process on the image route (ImageRoute.h): each frame gets the page-side
// script that marks and reloads an image whose load failed, in a script world of its own, and each
// page's requests are rewritten to the program's scheme as ImageRouteDecisions decides.
// QUILLORBIT_IMAGE_ROUTE=failed routes only images the engine failed on, for measuring that route.
void installImageRoute(WebKitWebExtension*);

} // namespace quillorbit
