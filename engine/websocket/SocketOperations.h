#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quillorbit {

// Socket calls of the TCP transport. Addresses are IPv4 in network byte order, ports in host byte order.

// The first IPv4 address of the host, 0 when the lookup fails.
uint32_t resolveIPv4Address(const std::string& host);
// A connected socket, or -1. Address 0 and 255.255.255.255 give -1 at once. While the connection is under
// way, each time wakeDescriptor becomes readable giveUp is asked whether to stop waiting (giving -1).
int connectWithTimeout(uint32_t address, uint16_t port, uint32_t localAddress, int timeoutMilliseconds,
    int wakeDescriptor = -1, const std::function<bool()>& giveUp = nullptr);
bool setSocketBlockingMode(int socket, bool blocking);
// Resets the connection (linger 0) instead of shutting it down in order, and marks the socket invalid.
void abortiveCloseSocket(int& socket);
// How many bytes wait to be read; a failed query counts as none.
int bytesWaiting(int socket);

} // namespace quillorbit
