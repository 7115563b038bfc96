#pragma once

#include "WebSocketUrl.h"

#include <string>

namespace quillorbit {

class TcpSocketStreamClient;

// The engine's part of a socket stream: the URL, the client, the stream state and the bytes that the
// transport did not take. A transport derives from it and provides platformSend and platformClose.
class SocketStreamHandleBase {
public:
    enum class State { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };

    virtual ~SocketStreamHandleBase() = default;

    const WebSocketUrl& url() const { return m_url; }
    TcpSocketStreamClient* client() const { return m_client; }
    State state() const { return m_state; }

    // Sends when open; false when not open. What the transport does not accept is kept in the base's
    // buffer and counted, but never sent later: the TCP transport takes every chunk while its connection
    // is open, and one that it refuses is on its way to closed.
    bool send(const char* data, int length);
    // Ends the stream from the engine's side.
    void close();
    // Bytes sent and not yet written to the network: the base's buffer and what the transport holds.
    size_t bufferedAmount() const { return m_buffer.size() + platformBufferedAmount(); }
    // The client goes away: no further notification reaches it.
    void clearClient() { m_client = nullptr; }

protected:
    SocketStreamHandleBase(const WebSocketUrl&, TcpSocketStreamClient*);

    void setState(State state) { m_state = state; }

    // Returns the count of bytes the transport accepted.
    virtual int platformSend(const char* data, int length) = 0;
    virtual void platformClose() = 0;
    // Bytes the transport accepted and has not written yet.
    virtual size_t platformBufferedAmount() const { return 0; }

private:
    WebSocketUrl m_url;
    TcpSocketStreamClient* m_client;
    State m_state { State::Connecting };
    std::string m_buffer;
};

} // namespace quillorbit
