#pragma once

#include <functional>

namespace quillorbit {

// The one-shot timer that runs the pump's passes. The pump's own (GLibPollTimer) fires on a GLib main
// context; a test may give the pump one that it fires itself.
class HttpPollTimer {
public:
    virtual ~HttpPollTimer() = default;

    // Calls fired once, milliseconds from now, unless stopped first. The timer is idle again before
    // the call, so fired may arm it anew. Only while idle.
    virtual void arm(unsigned milliseconds, std::function<void()> fired) = 0;
    virtual void stop() = 0;
    virtual bool isArmed() const = 0;
};

} // namespace quillorbit
