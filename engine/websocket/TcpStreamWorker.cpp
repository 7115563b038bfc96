#include "TcpStreamWorker.h"

#include "SocketOperations.h"
#include "TcpSocketStream.h"
#include "TcpSocketStreamState.h"
#include "TlsSession.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <glib.h>
#include <memory>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

namespace quillorbit {

namespace {

constexpr int connectTimeoutMilliseconds = 5000;
constexpr int maximumReadLength = TcpStreamEvent::capacity;
// A chunk goes to the socket in slices of at most this many bytes, so that the count of bytes not yet
// written falls while a large chunk is under way.
constexpr int writeSliceLength = 64 * 1024;

using State = TcpStreamConnectionState;

// The byte stream over the socket: plain TCP, or TLS on it.
struct Connection {
    int socket { -1 };
    std::unique_ptr<TlsSession> tls;

    int waiting() const
    {
        if (tls && tls->pending() > 0)
            return tls->pending();
        return bytesWaiting(socket);
    }

    // The count read, 0 or less for the end of the connection, or TlsSession::WouldBlock.
    int receive(char* buffer, int capacity, bool dataAnnounced)
    {
        if (tls)
            return tls->receive(buffer, capacity);
        int result = recv(socket, buffer, capacity, dataAnnounced ? 0 : MSG_DONTWAIT);
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return TlsSession::WouldBlock;
        return result;
    }

    bool sendAll(const char* data, int length)
    {
        if (tls)
            return tls->sendAll(data, length);
        return send(socket, data, length, MSG_NOSIGNAL) == length;
    }

    void abortiveClose()
    {
        tls.reset();
        abortiveCloseSocket(socket);
    }
};

gboolean dispatchOnMainThread(gpointer record)
{
    return dispatchTcpStreamEvents(static_cast<TcpSocketStreamState*>(record)) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// Queues the event for the main thread without waiting for it: the record lives until the main thread has
// taken every event (see TcpSocketStreamState::mayBeFreed), and one dispatch takes all that are queued.
void handOver(TcpSocketStreamState* record, TcpStreamEventKind kind, const char* data = nullptr, int length = 0)
{
    if (!record->queueEvent(kind, data, length))
        return;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, dispatchOnMainThread, record, nullptr);
    g_source_attach(source, record->mainContext);
    g_source_unref(source);
}

void waitUntilHandled(TcpSocketStreamState* record)
{
    while (!record->eventsHandled())
        record->waitForActivity(-1);
}

// Sends queued chunks until the queue is empty, a send fails or the stream is no longer open.
void drainSendQueue(TcpSocketStreamState* record, Connection& connection)
{
    while (TcpSendChunk* chunk = record->takeFirstChunk()) {
        bool sent = true;
        for (int offset = 0; sent && offset < chunk->length; offset += writeSliceLength) {
            int length = std::min(writeSliceLength, chunk->length - offset);
            sent = connection.sendAll(chunk->data + offset, length);
            if (sent)
                record->didWrite(length);
        }
        TcpSocketStreamState::freeChunk(chunk);
        if (!sent) {
            connection.abortiveClose();
            break;
        }
        if (record->connectionState() != State::Open)
            break;
    }
}

void runPasses(TcpSocketStreamState* record, Connection& connection)
{
    char buffer[maximumReadLength];
    // Set when the socket reported readable or hung up: a read then tells data from the end of the stream,
    // which the bytes-waiting query cannot.
    bool socketSignalled = false;
    while (connection.socket >= 0 && record->connectionState() == State::Open) {
        // What the client sent goes out before each read, so that a burst of incoming bytes does not hold
        // its answers back.
        drainSendQueue(record, connection);
        if (connection.socket < 0 || record->connectionState() != State::Open)
            break;
        // While the main thread has a full queue to take, the socket's buffers hold the rest.
        bool mayRead = !record->eventQueueFull();
        int waiting = mayRead ? connection.waiting() : 0;
        if (mayRead && (waiting > 0 || socketSignalled)) {
            socketSignalled = false;
            int length = waiting > 0 ? std::min(waiting, maximumReadLength) : maximumReadLength;
            int result = connection.receive(buffer, length, waiting > 0);
            if (result == TlsSession::WouldBlock)
                continue;
            if (result <= 0) {
                connection.abortiveClose();
                break;
            }
            handOver(record, TcpStreamEventKind::Data, buffer, result);
            continue;
        }
        // Nothing to read or send: sleep until the socket or the main thread has something.
        socketSignalled = record->waitForActivity(mayRead ? connection.socket : -1);
    }
}

} // namespace

void tcpStreamThreadMain(TcpSocketStreamState* record)
{
    // A peer that resets the connection must not raise SIGPIPE in the process; a signal blocked here stays
    // with this thread and goes with it.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The look-up blocks this thread alone. Every address of either family is tried, in the look-up's order.
    record->addresses = resolveHostAddresses(record->hostName, record->port);
    auto released = [record] {
        record->clearWakeUp();
        return record->connectionState() == State::Released;
    };
    Connection connection;
    if (!released())
        connection.socket = connectToFirstReachable(record->addresses, connectTimeoutMilliseconds, record->wakeDescriptor(), released);
    if (connection.socket >= 0 && record->secure) {
        connection.tls = TlsSession::connect(connection.socket, record->hostName, connectTimeoutMilliseconds);
        if (!connection.tls)
            connection.abortiveClose();
    }
    if (connection.socket >= 0) {
        handOver(record, TcpStreamEventKind::Open);
        waitUntilHandled(record);
        if (record->connectionState() == State::Open)
            runPasses(record, connection);
        connection.abortiveClose();
    }
    // After every Data event queued: the main thread takes them in order.
    handOver(record, TcpStreamEventKind::Closed);

    while (!record->mayBeFreed())
        record->waitForActivity(-1);
    record->clearSendQueue();
    delete record;
}

} // namespace quillorbit
