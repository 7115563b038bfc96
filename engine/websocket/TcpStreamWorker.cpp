#include "TcpStreamWorker.h"

#include "MainContextHandOver.h"
#include "SocketOperations.h"
#include "TcpSocketStream.h"
#include "TcpSocketStreamState.h"
#include "TlsSession.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

namespace quillorbit {

namespace {

constexpr int connectTimeoutMilliseconds = 5000;
constexpr int idleWaitMilliseconds = 10;
constexpr int maximumReadLength = 1023;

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

void dispatchOnMainThread(void* record)
{
    dispatchTcpStreamEvent(static_cast<TcpSocketStreamState*>(record));
}

void handOver(TcpSocketStreamState* record, TcpStreamEventKind kind)
{
    record->eventKind = kind;
    callOnMainContextAndWait(record->mainContext, dispatchOnMainThread, record);
}

// Sends queued chunks until the queue is empty, a send fails or the stream is no longer open. True when a
// chunk was sent.
bool drainSendQueue(TcpSocketStreamState* record, Connection& connection)
{
    bool sentAny = false;
    while (TcpSendChunk* chunk = record->takeFirstChunk()) {
        bool sent = connection.sendAll(chunk->data, chunk->length);
        TcpSocketStreamState::freeChunk(chunk);
        if (!sent) {
            connection.abortiveClose();
            break;
        }
        sentAny = true;
        if (record->connectionState() != State::Open)
            break;
    }
    return sentAny;
}

void runPasses(TcpSocketStreamState* record, Connection& connection)
{
    // Set when the socket reported readable or hung up: a read then tells data from the end of the stream,
    // which the bytes-waiting query cannot.
    bool socketSignalled = false;
    while (connection.socket >= 0 && record->connectionState() == State::Open) {
        int waiting = connection.waiting();
        if (waiting > 0 || socketSignalled) {
            socketSignalled = false;
            std::memset(record->receiveBuffer, 0, sizeof(record->receiveBuffer));
            int length = waiting > 0 ? std::min(waiting, maximumReadLength) : maximumReadLength;
            int result = connection.receive(record->receiveBuffer, length, waiting > 0);
            if (result == TlsSession::WouldBlock)
                continue;
            record->receiveLength = result;
            if (result <= 0) {
                connection.abortiveClose();
                break;
            }
            record->receiveBuffer[result] = 0;
            handOver(record, TcpStreamEventKind::Data);
            continue;
        }
        if (record->connectionState() != State::Open)
            break;
        if (!drainSendQueue(record, connection) && connection.socket >= 0)
            socketSignalled = record->waitForActivity(connection.socket, idleWaitMilliseconds);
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

    Connection connection;
    connection.socket = connectWithTimeout(record->address, record->port, htonl(INADDR_ANY), connectTimeoutMilliseconds);
    if (connection.socket >= 0 && record->secure) {
        connection.tls = TlsSession::connect(connection.socket, record->hostName, connectTimeoutMilliseconds);
        if (!connection.tls)
            connection.abortiveClose();
    }
    if (connection.socket >= 0) {
        handOver(record, TcpStreamEventKind::Open);
        if (record->connectionState() == State::Open)
            runPasses(record, connection);
        connection.abortiveClose();
    }
    handOver(record, TcpStreamEventKind::Closed);

    while (record->connectionState() != State::Released)
        record->waitForActivity(-1, idleWaitMilliseconds);
    record->clearSendQueue();
    delete record;
}

} // namespace quillorbit
