#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace quillorbit {

// Socket calls of the TCP transport. Ports are in host byte order.

// One address of a server, IPv4 or IPv6, with its port.
struct SocketAddress {
    sockaddr_storage storage {};
    socklen_t length { 0 };

    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// Every stream address of the host (a name, or an IPv4 or IPv6 literal without brackets), of either family,
// in the order the system's look-up prefers; empty when the look-up fails.
std::vector<SocketAddress> resolveHostAddresses(const std::string& host, uint16_t port);

// A connected socket, or -1. The unspecified and the IPv4 broadcast address give -1 at once. While the
// connection is under way, each time wakeDescriptor becomes readable giveUp is asked whether to stop
// waiting (giving -1).
int connectWithTimeout(const SocketAddress&, int timeoutMilliseconds, int wakeDescriptor = -1, const std::function<bool()>& giveUp = nullptr);
// Tries the addresses in order, each with its own time-out, until one connects (so a host whose IPv6
// address cannot be reached falls back to its IPv4 one); -1 when none does or giveUp stopped the attempt.
int connectToFirstReachable(const std::vector<SocketAddress>&, int timeoutMilliseconds, int wakeDescriptor = -1,
    const std::function<bool()>& giveUp = nullptr);
bool setSocketBlockingMode(int socket, bool blocking);
// Resets the connection (linger 0) instead of shutting it down in order, and marks the socket invalid.
void abortiveCloseSocket(int& socket);
// How many bytes wait to be read; a failed query counts as none.
int bytesWaiting(int socket);

} // namespace quillorbit
