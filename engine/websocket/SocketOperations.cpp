/*
 * Resolves a host to its TCP addresses and opens a connection to the first one that answers in
 * time. connectToFirstReachable walks the addresses in look-up order and calls connectWithTimeout
 * for each. That call binds, switches to non-blocking, starts the connect and, if it is still
 * pending, waits in waitUntilConnected. The wait polls the socket for writability next to an
 * optional wake-up descriptor, and when that descriptor is readable giveUp may end the wait. A
 * connected socket goes back to blocking mode; any failure resets it with abortiveCloseSocket, so
 * -1 comes back.
 */
#include "SocketOperations.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillorbit {

std::vector<SocketAddress> resolveHostAddresses(const std::string& host, uint16_t port)
{
    std::vector<SocketAddress> addresses;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    // An empty host returns no addresses without a look-up. The port travels as a decimal service
    // string (443 becomes "443"), so each result already carries it in network order.
    if (host.empty() || getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result) || !result)
        return addresses;
    for (addrinfo* entry = result; entry; entry = entry->ai_next) {
        // Other families, and entries longer than sockaddr_storage, are skipped so that the memcpy
        // cannot overrun storage.
        if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) || entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        SocketAddress address;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        addresses.push_back(address);
    }
    freeaddrinfo(result);
    return addresses;
}

static bool isConnectableAddress(const SocketAddress& address)
{
    if (address.family() == AF_INET) {
        uint32_t ipv4 = reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr.s_addr;
        return ipv4 != htonl(INADDR_ANY) && ipv4 != htonl(INADDR_BROADCAST);
    }
    if (address.family() == AF_INET6)
        return !IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr);
    return false;
}

bool setSocketBlockingMode(int socket, bool blocking)
{
    // FIONBIO turns non-blocking mode on for a nonzero int, so blocking=true passes 0.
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
    // Marked -1 so that a second call returns at once through the check above.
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
        // Recomputed on every pass so that retries after EINTR or a wake-up do not stretch the
        // deadline; clamped at 0 because a negative poll time-out would wait forever.
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (remaining < 0)
            remaining = 0;
        pollfd entries[2] = { { socket, POLLOUT, 0 }, { wakeDescriptor, POLLIN, 0 } };
        // The wake descriptor is polled only when giveUp exists; otherwise entries[1].revents
        // stays 0 and giveUp is never called.
        int ready = poll(entries, wakeDescriptor >= 0 && giveUp ? 2 : 1, static_cast<int>(remaining));
        if (ready < 0 && errno == EINTR)
            continue;
        // 0 is the time-out; any other error also fails the attempt.
        if (ready <= 0)
            return false;
        if (entries[1].revents && giveUp())
            return false;
        if (!entries[0].revents)
            continue;
        int error = 0;
        socklen_t length = sizeof(error);
        // POLLOUT only says the attempt finished; SO_ERROR tells a made connection from a refused
        // one.
        return !getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) && !error;
    }
}

int connectWithTimeout(const SocketAddress& address, int timeoutMilliseconds, int wakeDescriptor, const std::function<bool()>& giveUp)
{
    if (!isConnectableAddress(address))
        return -1;
    int socket = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket < 0)
        return -1;

    // Bound to the family's any-address with port 0, as the system would bind it.
    sockaddr_storage local {};
    local.ss_family = address.family();
    socklen_t localLength = address.family() == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    bool connected = false;
    if (!bind(socket, reinterpret_cast<sockaddr*>(&local), localLength) && setSocketBlockingMode(socket, false)) {
        // EINTR is waited on like EINPROGRESS, since the connect goes on after the interruption.
        if (!::connect(socket, address.get(), address.length))
            connected = true;
        else if (errno == EINPROGRESS || errno == EINTR)
            connected = waitUntilConnected(socket, timeoutMilliseconds, wakeDescriptor, giveUp);
        // A connected socket is handed back in blocking mode; failing to restore it counts as a
        // failed connect.
        if (connected)
            connected = setSocketBlockingMode(socket, true);
    }
    if (!connected)
        abortiveCloseSocket(socket);
    // On failure abortiveCloseSocket has already set socket to -1.
    return socket;
}

int connectToFirstReachable(const std::vector<SocketAddress>& addresses, int timeoutMilliseconds, int wakeDescriptor,
    const std::function<bool()>& giveUp)
{
    for (auto& address : addresses) {
        // Checked before each address, so a release between attempts starts no new connect.
        if (giveUp && giveUp())
            return -1;
        int socket = connectWithTimeout(address, timeoutMilliseconds, wakeDescriptor, giveUp);
        if (socket >= 0)
            return socket;
    }
    return -1;
}

} // namespace quillorbit
