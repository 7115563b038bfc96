#pragma once

typedef struct _GMainContext GMainContext;

namespace quillorbit {

// Runs the function on the thread that iterates the context and returns once it has run there. Called from
// a worker thread, never from the context's own thread. If the context is destroyed with the call still
// pending, the call is dropped and this returns false.
bool callOnMainContextAndWait(GMainContext*, void (*function)(void*), void* argument);

} // namespace quillorbit
