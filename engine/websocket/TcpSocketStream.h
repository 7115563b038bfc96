#pragma once

#include "RefPtr.h"
#include "SocketStreamHandleBase.h"

#include <cstdint>
#include <thread>

namespace quillorbit {

class TcpSocketStreamState;
class TcpSocketStreamClient;

// One connection attempt of a WebSocket: a socket stream whose worker thread connects, reads and writes one
// TCP socket (TLS for wss:) and hands each event to the main thread, waiting until it has been handled.
// Everything here runs on the main thread: the thread that iterates the thread-default main context of the
// thread that created the stream.
class TcpSocketStream final : public SocketStreamHandleBase {
public:
    static RefPtr<TcpSocketStream> create(const WebSocketUrl&, TcpSocketStreamClient*);
    ~TcpSocketStream() override;

    void ref() { ++m_refCount; }
    void deref()
    {
        if (!--m_refCount)
            delete this;
    }

    // What the worker connects to: the address in network byte order (0 when unresolved) and the port.
    uint32_t address() const { return m_address; }
    uint16_t port() const { return m_port; }

    static uint32_t resolveHost(const WebSocketUrl&);

private:
    friend void dispatchTcpStreamEvent(TcpSocketStreamState*);

    TcpSocketStream(const WebSocketUrl&, TcpSocketStreamClient*);

    int platformSend(const char* data, int length) override; // queueSend
    void platformClose() override; // detach

    // Steps shared by close and destruction: give the record up, note whether the end was still unreported.
    bool releaseRecord();

    bool isMainThread() const { return std::this_thread::get_id() == m_mainThread; }

    uint32_t m_refCount { 1 };
    std::thread::id m_mainThread { std::this_thread::get_id() };
    TcpSocketStreamState* m_record { nullptr };
    uint32_t m_address { 0 };
    uint16_t m_port { 0 };
};

// Runs on the main thread with the record whose worker is waiting; see TcpSocketStream.cpp.
void dispatchTcpStreamEvent(TcpSocketStreamState*);

} // namespace quillorbit
