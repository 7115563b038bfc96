#pragma once

#include "ScriptObjects.h"

#include <webkit2/webkit-web-extension.h>

namespace quillorbit {

// The message boxes of one frame: each box is asked of the program through the frame's page, and the
// call waits in a nested main loop of the web process until the program's answer comes, so that every
// other page (and this page's own timers, frames and input) goes on running. The wait also ends, with
// a "no", when the page goes or the frame gets a new document. Holds the page weakly.
MessageBoxShow pageMessageBox(WebKitWebPage*, WebKitFrame*);

} // namespace quillorbit
