#include "SocketOperations.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillorbit {

uint32_t resolveIPv4Address(const std::string& host)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &result) || !result)
        return 0;
    uint32_t address = 0;
    for (addrinfo* entry = result; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            address = reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    freeaddrinfo(result);
    return address;
}

bool setSocketBlockingMode(int socket, bool blocking)
{
    int nonBlocking = blocking ? 0 : 1;
    return !ioctl(socket, FIONBIO, &nonBlocking);
}

void abortiveCloseSocket(int& socket)
{
    if (socket < 0)
        return;
    linger lingering { 1, 0 };
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &lingering, sizeof(lingering));
    ::close(socket);
    socket = -1;
}

int bytesWaiting(int socket)
{
    int count = 0;
    if (ioctl(socket, FIONREAD, &count) < 0)
        return 0;
    return count;
}

static bool waitUntilConnected(int socket, int timeoutMilliseconds, int wakeDescriptor, const std::function<bool()>& giveUp)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (true) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (remaining < 0)
            remaining = 0;
        pollfd entries[2] = { { socket, POLLOUT, 0 }, { wakeDescriptor, POLLIN, 0 } };
        int ready = poll(entries, wakeDescriptor >= 0 && giveUp ? 2 : 1, static_cast<int>(remaining));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if (entries[1].revents && giveUp())
            return false;
        if (!entries[0].revents)
            continue;
        int error = 0;
        socklen_t length = sizeof(error);
        return !getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) && !error;
    }
}

int connectWithTimeout(uint32_t address, uint16_t port, uint32_t localAddress, int timeoutMilliseconds, int wakeDescriptor,
    const std::function<bool()>& giveUp)
{
    if (!address || address == INADDR_BROADCAST)
        return -1;
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket < 0)
        return -1;

    bool connected = false;
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = localAddress;
    local.sin_port = 0;
    if (!bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) && setSocketBlockingMode(socket, false)) {
        sockaddr_in remote {};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = address;
        remote.sin_port = htons(port);
        if (!::connect(socket, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)))
            connected = true;
        else if (errno == EINPROGRESS || errno == EINTR)
            connected = waitUntilConnected(socket, timeoutMilliseconds, wakeDescriptor, giveUp);
        if (connected)
            connected = setSocketBlockingMode(socket, true);
    }
    if (!connected)
        abortiveCloseSocket(socket);
    return socket;
}

} // namespace quillorbit
