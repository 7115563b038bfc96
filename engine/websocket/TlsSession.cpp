/*
 * Wraps a connected socket in an OpenSSL client session. connect builds a context that requires
 * TLS 1.2 or later and peer verification, binds the socket, and sets the expected IP address or
 * host name. It then switches the socket to non-blocking and drives the handshake against a
 * deadline. Afterwards, receive hands OpenSSL's want-read and want-write results back to the
 * caller as WouldBlock, while the handshake and sendAll wait in poll through waitFor. The session
 * owns its SSL_CTX and SSL, which its deleters free.
 */
#include "TlsSession.h"

#include "SocketOperations.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>

namespace quillorbit {

// True when inet_pton accepts the host as an IPv4 or IPv6 address; the buffer is sized for the
// larger in6_addr so both calls can write into it.
static bool isIPAddressLiteral(const std::string& host)
{
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

TlsSession::TlsSession(int socket, std::unique_ptr<SSL_CTX, ContextDeleter> context, std::unique_ptr<SSL, SessionDeleter> ssl)
    : m_socket(socket)
    , m_context(std::move(context))
    , m_ssl(std::move(ssl))
{
}

TlsSession::~TlsSession() = default;

std::unique_ptr<TlsSession> TlsSession::connect(int socket, const std::string& host, int timeoutMilliseconds)
{
    std::unique_ptr<SSL_CTX, ContextDeleter> context(SSL_CTX_new(TLS_client_method()));
    if (!context)
        return nullptr;
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // Honours SSL_CERT_FILE and SSL_CERT_DIR, else the system's store.
    if (SSL_CTX_set_default_verify_paths(context.get()) != 1)
        return nullptr;

    std::unique_ptr<SSL, SessionDeleter> ssl(SSL_new(context.get()));
    if (!ssl || SSL_set_fd(ssl.get(), socket) != 1)
        return nullptr;
    // An address literal is matched against the certificate's IP entries and gets no SNI. A name
    // is matched with wildcards allowed only as a whole label, and is also sent as SNI.
    if (isIPAddressLiteral(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1)
            return nullptr;
    } else {
        X509_VERIFY_PARAM_set_hostflags(SSL_get0_param(ssl.get()), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(ssl.get(), host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1)
            return nullptr;
    }
    // Non-blocking is set before the handshake so that SSL_connect returns a want result instead
    // of hanging, which lets the loop below enforce the deadline.
    if (!setSocketBlockingMode(socket, false))
        return nullptr;

    std::unique_ptr<TlsSession> session(new TlsSession(socket, std::move(context), std::move(ssl)));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (true) {
        // Clears the thread's OpenSSL error queue so that SSL_get_error reflects only this call
        // and a stale entry cannot turn a retryable result into a failure.
        ERR_clear_error();
        int result = SSL_connect(session->m_ssl.get());
        if (result == 1)
            break;
        int error = SSL_get_error(session->m_ssl.get(), result);
        // Example: with a 10000 ms time-out and 9400 ms already spent, poll waits at most 600 ms;
        // once the deadline has passed, remaining is 0 or less and the handshake gives up.
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (remaining <= 0 || !session->waitFor(error, static_cast<int>(remaining)))
            return nullptr;
    }
    // Checked after the handshake, so a session is returned only when the chain and the name or
    // address set above both verified.
    if (SSL_get_verify_result(session->m_ssl.get()) != X509_V_OK)
        return nullptr;
    return session;
}

// Any SSL error other than want-read or want-write is final and returns false at once. Otherwise
// poll waits for the matching direction, restarting with the full time-out after a signal; -1
// waits without limit.
bool TlsSession::waitFor(int sslError, int timeoutMilliseconds)
{
    short events;
    if (sslError == SSL_ERROR_WANT_READ)
        events = POLLIN;
    else if (sslError == SSL_ERROR_WANT_WRITE)
        events = POLLOUT;
    else
        return false;
    while (true) {
        pollfd entry { m_socket, events, 0 };
        int ready = poll(&entry, 1, timeoutMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

int TlsSession::pending() const
{
    return SSL_pending(m_ssl.get());
}

int TlsSession::receive(char* buffer, int capacity)
{
    ERR_clear_error();
    int result = SSL_read(m_ssl.get(), buffer, capacity);
    if (result > 0)
        return result;
    // A clean close from the peer is the end of the stream, and every other error is -1.
    switch (SSL_get_error(m_ssl.get(), result)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        return WouldBlock;
    case SSL_ERROR_ZERO_RETURN:
        return 0;
    default:
        return -1;
    }
}

bool TlsSession::sendAll(const char* data, int length)
{
    int offset = 0;
    while (offset < length) {
        ERR_clear_error();
        int result = SSL_write(m_ssl.get(), data + offset, length - offset);
        if (result > 0) {
            offset += result;
            continue;
        }
        // A want result blocks in poll with no time-out, and the write is then retried with the
        // same bytes, as OpenSSL requires. Any other error ends with false.
        if (!waitFor(SSL_get_error(m_ssl.get(), result), -1))
            return false;
    }
    return true;
}

} // namespace quillorbit
