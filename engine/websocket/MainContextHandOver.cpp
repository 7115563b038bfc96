#include "MainContextHandOver.h"

#include <condition_variable>
#include <glib.h>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void*);
extern "C" void __tsan_release(void*);
#endif

namespace quillorbit {

namespace {

// GLib hands the call to the main thread through synchronisation that ThreadSanitizer cannot see (GLib is
// not instrumented); these tell it that the hand-over orders the two threads.
void announceHandOver(void* call)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(call);
#else
    (void)call;
#endif
}

void receiveHandOver(void* call)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(call);
#else
    (void)call;
#endif
}

// Lives on the waiting worker's stack until done is set. The mutex, not GLib's queue, orders what the
// worker wrote before the call with what the main thread reads during it.
struct PendingCall {
    std::mutex mutex;
    std::condition_variable condition;
    void (*function)(void*) { nullptr };
    void* argument { nullptr };
    bool ran { false };
    bool done { false };
};

gboolean runPendingCall(gpointer data)
{
    receiveHandOver(data);
    auto* call = static_cast<PendingCall*>(data);
    void (*function)(void*);
    void* argument;
    {
        std::lock_guard<std::mutex> locker(call->mutex);
        function = call->function;
        argument = call->argument;
        call->ran = true;
    }
    function(argument);
    return G_SOURCE_REMOVE;
}

void finishPendingCall(gpointer data)
{
    auto* call = static_cast<PendingCall*>(data);
    std::lock_guard<std::mutex> locker(call->mutex);
    call->done = true;
    // Notified under the lock: once the worker sees done it may end the call's life.
    call->condition.notify_one();
}

} // namespace

bool callOnMainContextAndWait(GMainContext* context, void (*function)(void*), void* argument)
{
    PendingCall call;
    {
        std::lock_guard<std::mutex> locker(call.mutex);
        call.function = function;
        call.argument = argument;
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runPendingCall, &call, finishPendingCall);
    announceHandOver(&call);
    g_source_attach(source, context);
    g_source_unref(source);

    std::unique_lock<std::mutex> locker(call.mutex);
    call.condition.wait(locker, [&] { return call.done; });
    return call.ran;
}

} // namespace quillorbit
