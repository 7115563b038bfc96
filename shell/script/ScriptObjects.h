#pragma once

#include "NativeOperations.h"

#include <functional>
#include <jsc/jsc.h>
#include <string>

namespace quillorbit {

// The window's object for the first page loaded into it: the full one for the login and feed windows,
// and for display windows one with websocket's onmessage (null) and ack alone. WebKit can
// make that page's document more than once before it is parsed (it replaces the first one), so every
// main-frame document made until then gets the object; a later page gets none. Answers whether it bound.
bool bindIntoFirstPage(PageWindow&, JSCContext*, NativeOperations&);

// Shows a frame's message box and answers once it is closed: true for OK or Yes.
using MessageBoxShow = std::function<bool(protocol::MessageBoxKind, const std::string& text)>;

// alert and confirm of a frame, declared with one argument: the text converted and cut to its first 254
// characters, then shown by `show`. alert answers true, confirm true for Yes. The functions hold nothing
// of the frame's context.
void installMessageBoxes(JSCContext*, MessageBoxShow show);

} // namespace quillorbit
