#pragma once

#include "WebWindows.h"

namespace quillorbit {

class NativeOperations;

// The native operations that pages call, by number.
enum class NativeOperation : int32_t {
    ConfigGet = 0,
    ConfigSet = 1,
    MonitorOpen = 2,
    MonitorClose = 3,
    WindowHide = 4,
    WindowMove = 5,
    WindowClose = 6,
    Browser = 7,
    WebSocketStart = 8,
    WebSocketStop = 9,
    WebSocketForward = 10,
    WebSocketAck = 11,
};
constexpr int32_t kNativeOperationCount = 12;

// The record behind one native function object: which operation it runs, for which window. Each
// function object has its own, freed when the engine collects the function.
struct NativeCommand {
    int32_t operation;
    WindowHandle window;
    NativeOperations* operations;
};

} // namespace quillorbit
