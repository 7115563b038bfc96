#pragma once

#include "MainThread.h"
#include "RefPtr.h"
#include "SocketStreamHandleBase.h"

#include <cstdint>
#include <string>

namespace quillorbit {

class TcpSocketStreamState;
struct TcpStreamEvent;
class TcpSocketStreamClient;

// One connection attempt of a WebSocket: a socket stream whose worker thread looks the host up, connects,
// reads and writes one TCP socket (TLS for wss:) and hands its events to the main thread in order.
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

    // The port the worker connects to.
    uint16_t port() const { return m_port; }
    // Why the attempt failed before it could try to connect; empty when it did try.
    const std::string& failureReason() const { return m_failureReason; }

private:
    friend bool dispatchTcpStreamEvents(TcpSocketStreamState*);
    friend void dispatchTcpStreamEvent(TcpSocketStreamState*, const TcpStreamEvent&);

    TcpSocketStream(const WebSocketUrl&, TcpSocketStreamClient*);

    int platformSend(const char* data, int length) override; // queueSend
    void platformClose() override; // detach
    size_t platformBufferedAmount() const override;

    // Steps shared by close and destruction: give the record up, note whether the end was still unreported.
    bool releaseRecord();
    // Gives the client the closed notification of an attempt whose worker did not start, once.
    void reportStartFailure();

    uint32_t m_refCount { 1 };
    MainThread m_mainThread;
    TcpSocketStreamState* m_record { nullptr };
    uint16_t m_port { 0 };
    std::string m_failureReason;
    bool m_failureUnreported { false }; // the worker did not start and the client has not heard closed
    // What the queue still held when the record was given up; those bytes are never written.
    size_t m_unwrittenAtRelease { 0 };
};

// Runs on the main thread: hands the events the worker queued to the client, in order. False once there
// were none left, which ends the dispatch.
bool dispatchTcpStreamEvents(TcpSocketStreamState*);

} // namespace quillorbit
