/*
 * Runs one callback on a GLib main context after a delay. It owns the timeout source while armed,
 * so stop or destruction removes the source before it can fire.
 */
#include "GLibPollTimer.h"

namespace quillorbit {

GLibPollTimer::GLibPollTimer(GMainContext* context)
    : m_context(context)
{
}

GLibPollTimer::~GLibPollTimer()
{
    stop();
}

void GLibPollTimer::arm(unsigned milliseconds, std::function<void()> fired)
{
    g_assert(!m_source);
    m_fired = std::move(fired);
    // m_source holds the new source's own reference, and attaching adds the context's reference.
    m_source.reset(g_timeout_source_new(milliseconds));
    g_source_set_callback(m_source.get(), sourceFired, this, nullptr);
    g_source_attach(m_source.get(), m_context);
}

void GLibPollTimer::stop()
{
    m_source.reset();
    m_fired = nullptr;
}

std::optional<int64_t> GLibPollTimer::readyTime() const
{
    if (!m_source)
        return std::nullopt;
    return g_source_get_ready_time(m_source.get());
}

gboolean GLibPollTimer::sourceFired(gpointer data)
{
    auto* timer = static_cast<GLibPollTimer*>(data);
    // One-shot: idle again before the call. The context drops the source once this returns.
    g_source_unref(timer->m_source.release());
    // The callback is moved out first, so fired can arm the timer again or stop it without
    // destroying the callable that is running.
    auto fired = std::move(timer->m_fired);
    fired();
    return G_SOURCE_REMOVE;
}

} // namespace quillorbit
