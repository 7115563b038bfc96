#pragma once

#include <memory>
#include <openssl/ssl.h>
#include <string>

namespace quillorbit {

// TLS over a connected socket, with the certificate chain and the host name verified. The socket stays
// non-blocking under it; the session does not own the socket.
class TlsSession {
public:
    static constexpr int WouldBlock = -2;

    // A session whose handshake finished within the time-out, or null.
    static std::unique_ptr<TlsSession> connect(int socket, const std::string& host, int timeoutMilliseconds);
    ~TlsSession();

    // Decrypted bytes that can be read without touching the socket.
    int pending() const;
    // The count read, 0 at the end of the stream, -1 on failure, or WouldBlock.
    int receive(char* buffer, int capacity);
    // Sends every byte, waiting for the socket as needed; false on failure.
    bool sendAll(const char* data, int length);

private:
    struct ContextDeleter {
        void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
    };
    struct SessionDeleter {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    TlsSession(int socket, std::unique_ptr<SSL_CTX, ContextDeleter>, std::unique_ptr<SSL, SessionDeleter>);
    bool waitFor(int sslError, int timeoutMilliseconds);

    int m_socket;
    std::unique_ptr<SSL_CTX, ContextDeleter> m_context;
    std::unique_ptr<SSL, SessionDeleter> m_ssl;
};

} // namespace quillorbit
