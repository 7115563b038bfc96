#pragma once

#include "MainThread.h"
#include "SocketOperations.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

typedef struct _GMainContext GMainContext;

namespace quillorbit {

class TcpSocketStream;

enum class TcpStreamEventKind : int32_t { Open = 0, Data = 1, Closed = 2 };

// Connecting until the Open event, Closed once the end was reported to the client, Released once the handle
// gave the record up. Only the main thread changes it.
enum class TcpStreamConnectionState : int32_t { Connecting = 0, Open = 1, Closed = 2, Released = 3 };

// One queued send: its own copy of the bytes, with a zero byte after them.
struct TcpSendChunk {
    TcpSendChunk* next { nullptr };
    TcpSendChunk* previous { nullptr };
    char* data { nullptr };
    int32_t length { 0 };
};

// One event the worker handed over: for Data, the bytes of one read (1 to 1023), with a zero byte after them.
struct TcpStreamEvent {
    static constexpr int capacity = 1023;

    TcpStreamEventKind kind { TcpStreamEventKind::Data };
    int32_t length { 0 };
    char data[capacity + 1];
};

// What a TcpSocketStream shares with its worker thread. The handle creates it; the worker frees it once it
// has seen Released and the main thread has handled every event handed over.
class TcpSocketStreamState {
public:
    // Reads the worker may hand over before the main thread has taken them; past this it stops reading and
    // the socket's own buffers hold the rest.
    static constexpr size_t maximumQueuedEvents = 64;

    TcpSocketStreamState(TcpSocketStream* owner, GMainContext*);
    ~TcpSocketStreamState();

    TcpSocketStreamState(const TcpSocketStreamState&) = delete;
    TcpSocketStreamState& operator=(const TcpSocketStreamState&) = delete;

    TcpStreamConnectionState connectionState() const { return m_state.load(std::memory_order_acquire); }
    void setConnectionState(TcpStreamConnectionState state) { m_state.store(state, std::memory_order_release); }
    // Main thread: the handle gives the record up; from here on it is the worker's to free.
    void release();

    // Appends a copy of the bytes at the tail of the send queue and wakes the worker if the queue was empty
    // (otherwise the worker, which drains the whole queue, has a wake-up or a drain in hand).
    void appendChunk(const char* data, int32_t length);
    // Bytes appended and not yet written to the socket: grows with appendChunk, falls with didWrite.
    // Read on any thread.
    size_t unwrittenBytes() const { return m_unwrittenBytes.load(std::memory_order_acquire); }
    // Worker: the count of bytes of the queue's chunks that the socket took.
    void didWrite(size_t length) { m_unwrittenBytes.fetch_sub(length, std::memory_order_acq_rel); }
    // Unlinks the first chunk, null when the queue is empty; the caller frees it with freeChunk.
    TcpSendChunk* takeFirstChunk();
    void clearSendQueue();
    static void freeChunk(TcpSendChunk*);

    // Worker: queues an event for the main thread. True when no dispatch was pending, so the caller must
    // schedule one.
    bool queueEvent(TcpStreamEventKind, const char* data = nullptr, int32_t length = 0);
    // Worker: whether the reads handed over fill the queue.
    bool eventQueueFull();
    // Worker: true once the main thread has handled every event handed over.
    bool eventsHandled();
    // Worker: true once the record is Released and every event handed over was handled, so that nothing
    // else touches it.
    bool mayBeFreed();
    // Main thread, during a dispatch: the events queued since the last call, in order. The batch stays
    // valid until the next call.
    const std::vector<TcpStreamEvent>& takeEvents();
    // Main thread: ends the dispatch when no event is queued (the next event then schedules a new one);
    // false when events wait, and the dispatch goes on.
    bool finishDispatchIfIdle();

    // Wakes the worker from waitForActivity.
    void wakeWorker();
    int wakeDescriptor() const { return m_wakeFd; }
    // Waits, with no time-out, for the socket to become readable (or hang up) or for a wake-up; a negative
    // socket waits for a wake-up alone. True when the socket reported something.
    bool waitForActivity(int socket);
    // Consumes a pending wake-up.
    void clearWakeUp();

    // Records and chunks alive in the process, to see that the workers free what they own.
    static int liveRecordCount();
    static int liveChunkCount();

    // Used only on the main thread, and only while the state is not Released.
    TcpSocketStream* owner;
    GMainContext* mainContext; // the thread that runs the client; holds a reference
    MainThread mainThread; // the handle's, which made the record
    // Written before the worker starts.
    uint16_t port { 0 }; // host byte order
    bool secure { false };
    std::string hostName; // looked up by the worker; what the server's certificate must name
    // Written and read by the worker alone: the host's addresses, empty when it was not resolved.
    std::vector<SocketAddress> addresses;

private:
    std::atomic<TcpStreamConnectionState> m_state { TcpStreamConnectionState::Connecting };
    std::mutex m_lock; // guards m_sendQueue and nothing else
    TcpSendChunk m_sendQueue; // sentinel of a circular list; empty when it links to itself
    std::atomic<size_t> m_unwrittenBytes { 0 };
    // Guards the events handed over, whether a dispatch is pending, and the step to Released.
    std::mutex m_eventLock;
    std::vector<TcpStreamEvent> m_events;
    bool m_dispatchPending { false };
    bool m_workerWaitsForDispatch { false }; // the worker waits for the queue to be taken
    std::vector<TcpStreamEvent> m_batch; // main thread, during a dispatch
    int m_wakeFd { -1 };
};

} // namespace quillorbit
