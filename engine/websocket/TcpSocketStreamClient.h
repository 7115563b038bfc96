#pragma once

namespace quillorbit {

class TcpSocketStream;

// What a TcpSocketStream tells its owner, always on the main thread: opened, then data, then closed once.
class TcpSocketStreamClient {
public:
    virtual ~TcpSocketStreamClient() = default;

    // The connection is made; the client may send from within this call.
    virtual void didOpenSocketStream(TcpSocketStream&) = 0;
    // 1 to 1023 bytes, valid only during the call.
    virtual void didReceiveSocketStreamData(TcpSocketStream&, const char* data, int length) = 0;
    // The connection ended or was never made; the client may release the stream from within this call.
    virtual void didCloseSocketStream(TcpSocketStream&) = 0;
};

} // namespace quillorbit
