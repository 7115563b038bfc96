#include "SocketStreamHandleBase.h"

namespace quillorbit {

SocketStreamHandleBase::SocketStreamHandleBase(const WebSocketUrl& url, TcpSocketStreamClient* client)
    : m_url(url)
    , m_client(client)
{
}

bool SocketStreamHandleBase::send(const char* data, int length)
{
    if (m_state != State::Open || length < 0)
        return false;
    if (!m_buffer.empty()) {
        m_buffer.append(data, length);
        return true;
    }
    int written = platformSend(data, length);
    if (written < 0)
        return false;
    if (written < length)
        m_buffer.append(data + written, length - written);
    return true;
}

void SocketStreamHandleBase::close()
{
    // Also after the Closed event: the transport still has to give its resources up.
    platformClose();
}

} // namespace quillorbit
