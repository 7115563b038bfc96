#pragma once

#include "NativeOperations.h"

#include <jsc/jsc.h>

namespace quillorbit {

// Binds the full quillorbit object into a login or feed window's main frame unless that window is bound
// already; answers whether it bound.
bool bindScriptObjectOnce(PageWindow&, JSCContext*, NativeOperations&);
// The display windows' quillorbit object: websocket with onmessage (null) and ack.
bool bindDisplayObject(PageWindow&, JSCContext*, NativeOperations&);
void bindDisplayObjectInto(PageWindow&, JSCContext*, NativeOperations&);
// The window's object (the full one, or the display one) for the first page loaded into it. WebKit can
// make that page's document more than once before it is parsed (it replaces the first one), so every
// main-frame document made until then gets the object; a later page gets none. Answers whether it bound.
bool bindIntoFirstPage(PageWindow&, JSCContext*, NativeOperations&);

// alert and confirm of a frame: the text converted and cut, then shown by the program as a message box
// titled "Quillorbit" through the engine's own dialog.
void installMessageBoxes(JSCContext*);

} // namespace quillorbit
