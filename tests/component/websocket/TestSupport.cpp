/*
 * Helpers for the WebSocket component tests: they pump the default GLib main context until a
 * condition holds, open loopback listening sockets, run a one-connection WebSocket peer on its own
 * thread, and make TLS certificates with the openssl tool in a temporary folder. Channel callbacks
 * only run while the main-loop helpers iterate. The stalled peer's serving thread and the test
 * thread share atomic flags and a byte counter; the test only sets the flags and reads the count.
 * All certificate files live under one folder, which the destructor removes.
 */
#include "TestSupport.h"

#include "WebSocketHandshake.h"

#include <chrono>
#include <cstdlib>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
// GLib and JavaScriptCore are not instrumented: calls they make into the intercepted C library (GSubprocess's
// worker thread, their own allocations) race with nothing that ThreadSanitizer could see ordered.
extern "C" const char* __tsan_default_suppressions()
{
    // ThreadSanitizer reads this newline-separated list at start-up; each called_from_lib entry
    // silences reports whose stack passes through the named shared object.
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n"
           "called_from_lib:libjavascriptcoregtk-4.1.so.0\n";
}
#endif

namespace quillorbit::test {

bool runMainLoopUntil(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    // The condition is checked before any iteration, so one that already holds returns true
    // without touching the context; the deadline is tested only between iterations, so a wait can
    // overrun by one iteration.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // A short timer keeps the iteration from blocking past the deadline.
        guint timer = g_timeout_add(5, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        // Another source may have woken the iteration first and left the timer pending; destroying
        // it stops one stale timer piling up per iteration. A fired timer is already gone, so the
        // lookup gives null.
        if (GSource* source = g_main_context_find_source_by_id(nullptr, timer))
            g_source_destroy(source);
    }
    return true;
}

void runMainLoopFor(int milliseconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The condition is the clock itself; the extra second keeps runMainLoopUntil's own deadline
    // from ending the wait first, and its result is ignored.
    runMainLoopUntil([&] { return std::chrono::steady_clock::now() > deadline; }, milliseconds + 1000);
}

int listenOnLoopback(int family, uint16_t port, int backlog, uint16_t* boundPort)
{
    int listener = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    sockaddr_storage address {};
    socklen_t length;
    if (family == AF_INET6) {
        int only = 1;
        setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof(only));
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&address);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_addr = in6addr_loopback;
        ipv6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address);
        ipv4->sin_family = AF_INET;
        ipv4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ipv4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    }
    // Any failing step closes the socket and yields -1. getsockname writes into the same storage,
    // which is how port 0 becomes the ephemeral port the kernel chose.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) || listen(listener, backlog)
        || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length)) {
        close(listener);
        return -1;
    }
    *boundPort = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return listener;
}

int acceptWithin(int listener, int timeoutMilliseconds)
{
    pollfd entry { listener, POLLIN, 0 };
    // A timeout (0) and an error (-1) both give -1; a readable listener still goes through
    // accept4, which can itself return -1.
    if (poll(&entry, 1, timeoutMilliseconds) <= 0)
        return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

StalledWebSocketPeer::StalledWebSocketPeer()
{
    // Port 0 asks for an ephemeral port, kept in m_port for url(); the socket is already listening
    // when the thread starts, so a client may connect once the constructor returns.
    m_listener = listenOnLoopback(AF_INET, 0, 4, &m_port);
    if (m_listener < 0)
        throw std::runtime_error("cannot listen for the stalled peer");
    m_thread = std::thread([this] { serve(); });
}

StalledWebSocketPeer::~StalledWebSocketPeer()
{
    stop();
}

void StalledWebSocketPeer::stop()
{
    // serve() checks this flag between 20 ms polls, so the join waits about one slice plus any
    // recv in progress. The listener is closed only after the join, so the thread never polls a
    // closed descriptor. A second stop() does nothing more.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        close(std::exchange(m_listener, -1));
}

void StalledWebSocketPeer::serve()
{
    auto waitReadable = [this](int socket) {
        while (!m_stopping) {
            pollfd entry { socket, POLLIN, 0 };
            if (poll(&entry, 1, 20) > 0)
                return true;
        }
        return false;
    };
    if (!waitReadable(m_listener))
        return;
    int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return;
    std::string request;
    char buffer[64 * 1024];
    // Handshake bytes collect until the blank line that ends the headers; a closed or failed recv
    // ends the loop early, and none of them count in m_bytesRead.
    while (request.find("\r\n\r\n") == std::string::npos && waitReadable(connection)) {
        ssize_t count = recv(connection, buffer, sizeof(buffer), 0);
        if (count <= 0)
            break;
        request.append(buffer, count);
    }
    const std::string keyField = "Sec-WebSocket-Key: ";
    size_t key = request.find(keyField);
    if (key != std::string::npos) {
        key += keyField.size();
        std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
            + WebSocketHandshake::acceptForKey(request.substr(key, request.find("\r\n", key) - key)) + "\r\n\r\n";
        send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        // Not reading lets the client's writes fill both sockets' buffers, which is the stall the
        // tests measure.
        while (!m_stopping && !m_reading)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (waitReadable(connection)) {
            ssize_t count = recv(connection, buffer, sizeof(buffer), 0);
            if (count <= 0)
                break;
            m_bytesRead += count;
        }
    }
    // Linger on with a zero timeout makes close() send a reset, so the client sees the connection
    // drop instead of a normal shutdown.
    linger reset { 1, 0 };
    setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    close(connection);
}

TestCertificates::TestCertificates()
{
    char folderTemplate[] = "/tmp/quillorbit-certs-XXXXXX";
    m_folder = g_mkdtemp(folderTemplate);
    m_caFile = m_folder + "/ca.pem";
    m_caKey = m_folder + "/ca.key";
    // The CA constraint and keyCertSign usage let this certificate sign the server certificates;
    // keys are unencrypted (-nodes).
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=QuillorbitTestCA -keyout " + m_caKey + " -out " + m_caFile
        + " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
}

TestCertificates::~TestCertificates()
{
    run("rm -rf " + m_folder);
}

std::pair<std::string, std::string> TestCertificates::serverCertificate(const std::string& label, const std::string& altNames, bool signedByCa)
{
    // The label names every file, so a repeated label overwrites the earlier key and certificate.
    std::string key = m_folder + "/" + label + ".key";
    std::string certificate = m_folder + "/" + label + ".pem";
    if (signedByCa) {
        std::string request = m_folder + "/" + label + ".csr";
        std::string extensions = m_folder + "/" + label + ".ext";
        run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + label + " -keyout " + key + " -out " + request);
        std::string extensionText = "subjectAltName=" + altNames + "\n";
        if (!g_file_set_contents(extensions.c_str(), extensionText.c_str(), -1, nullptr))
            throw std::runtime_error("cannot write " + extensions);
        run("openssl x509 -req -days 2 -in " + request + " -CA " + m_caFile + " -CAkey " + m_caKey + " -CAcreateserial -out "
            + certificate + " -extfile " + extensions);
    } else {
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + label + " -keyout " + key + " -out " + certificate
            + " -addext subjectAltName=" + altNames);
    }
    return { certificate, key };
}

void TestCertificates::run(const std::string& commandLine)
{
    // Output is discarded, so a failure shows only as the thrown command line; any nonzero status
    // throws.
    std::string quiet = commandLine + " >/dev/null 2>&1";
    if (std::system(quiet.c_str()))
        throw std::runtime_error("failed: " + commandLine);
}

} // namespace quillorbit::test
