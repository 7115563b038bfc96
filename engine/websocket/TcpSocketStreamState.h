#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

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

// What a TcpSocketStream shares with its worker thread. The handle creates it; the worker frees it once it
// has seen Released and its own last hand-over has returned.
class TcpSocketStreamState {
public:
    TcpSocketStreamState(TcpSocketStream* owner, GMainContext*);
    ~TcpSocketStreamState();

    TcpSocketStreamState(const TcpSocketStreamState&) = delete;
    TcpSocketStreamState& operator=(const TcpSocketStreamState&) = delete;

    TcpStreamConnectionState connectionState() const { return m_state.load(std::memory_order_acquire); }
    void setConnectionState(TcpStreamConnectionState state) { m_state.store(state, std::memory_order_release); }

    // Appends a copy of the bytes at the tail of the send queue and wakes the worker.
    void appendChunk(const char* data, int32_t length);
    // Unlinks the first chunk, null when the queue is empty; the caller frees it with freeChunk.
    TcpSendChunk* takeFirstChunk();
    void clearSendQueue();
    static void freeChunk(TcpSendChunk*);

    // Wakes the worker from waitForActivity.
    void wakeWorker();
    // Waits at most the given time for the socket to become readable (or hang up) or for a wake-up;
    // true when the socket reported something.
    bool waitForActivity(int socket, int timeoutMilliseconds);

    // Records and chunks alive in the process, to see that the workers free what they own.
    static int liveRecordCount();
    static int liveChunkCount();

    // Used only on the main thread, and only while the state is not Released.
    TcpSocketStream* owner;
    GMainContext* mainContext; // the thread that runs the client; holds a reference
    // Written before the worker starts.
    uint32_t address { 0 }; // network byte order; 0 when the host was not resolved
    uint16_t port { 0 }; // host byte order
    bool secure { false };
    std::string hostName; // what the server's certificate must name
    // Written by the worker before a hand-over, read by the dispatcher during it.
    TcpStreamEventKind eventKind { TcpStreamEventKind::Open };
    char receiveBuffer[1024];
    int32_t receiveLength { 0 };

private:
    std::atomic<TcpStreamConnectionState> m_state { TcpStreamConnectionState::Connecting };
    std::mutex m_lock; // guards m_sendQueue and nothing else
    TcpSendChunk m_sendQueue; // sentinel of a circular list; empty when it links to itself
    int m_wakeFd { -1 };
};

} // namespace quillorbit
