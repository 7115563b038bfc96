#pragma once

#include "HttpPollTimer.h"

#include <glib.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace quillorbit {

// An HttpPollTimer on a GLib main context: a timeout source, attached while armed.
class GLibPollTimer final : public HttpPollTimer {
public:
    explicit GLibPollTimer(GMainContext*);
    ~GLibPollTimer() override;

    void arm(unsigned milliseconds, std::function<void()> fired) override;
    void stop() override;
    bool isArmed() const override { return !!m_source; }
    // Monotonic time (GLib, microseconds) of the armed timer's firing.
    std::optional<int64_t> readyTime() const;

private:
    static gboolean sourceFired(gpointer);

    struct SourceDeleter {
        void operator()(GSource* source) const
        {
            g_source_destroy(source);
            g_source_unref(source);
        }
    };

    GMainContext* m_context;
    // Null while idle.
    std::unique_ptr<GSource, SourceDeleter> m_source;
    std::function<void()> m_fired;
};

} // namespace quillorbit
