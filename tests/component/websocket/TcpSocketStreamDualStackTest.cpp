#include "SocketOperations.h"
#include "TcpSocketStream.h"
#include "TcpSocketStreamClient.h"
#include "TcpSocketStreamState.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

// Runs with libnss-wrapper preloaded (see CMakeLists.txt), which reads the hosts file named here: in it
// localhost has an IPv6 and an IPv4 address.

using namespace quillorbit;
using quillorbit::test::runMainLoopUntil;

namespace {

class OpenClient : public TcpSocketStreamClient {
public:
    // Logs open and close in order; data is ignored.
    void didOpenSocketStream(TcpSocketStream&) override { events.push_back("open"); }
    void didReceiveSocketStreamData(TcpSocketStream&, const char*, int) override { }
    void didCloseSocketStream(TcpSocketStream&) override { events.push_back("closed"); }
    std::vector<std::string> events;
};

TEST(DualStackName, ConnectsWhicheverFamilyTheServerListensOn)
{
    // Set before the first lookup, so resolution reads the test's hosts file.
    setenv("NSS_WRAPPER_HOSTS", QUILLORBIT_SOURCE_DIR "/tests/component/websocket/dual-stack.hosts", 1);
    std::vector<int> families;
    for (auto& address : resolveHostAddresses("localhost", 80))
        families.push_back(address.family());
    // Both families must be found, or the hosts file is not in effect.
    ASSERT_NE(std::find(families.begin(), families.end(), AF_INET6), families.end()) << "the hosts file is not in use";
    ASSERT_NE(std::find(families.begin(), families.end(), AF_INET), families.end()) << "the hosts file is not in use";

    for (int family : { AF_INET, AF_INET6 }) {
        SCOPED_TRACE(family == AF_INET ? "IPv4 only" : "IPv6 only");
        uint16_t port = 0;
        int listener = quillorbit::test::listenOnLoopback(family, 0, 4, &port);
        ASSERT_GE(listener, 0);
        OpenClient client;
        // By name rather than literal, so the stream must move past the family that refuses until
        // the listening one accepts.
        auto stream = TcpSocketStream::create(*parseWebSocketUrl("ws://localhost:" + std::to_string(port) + "/"), &client);
        EXPECT_TRUE(runMainLoopUntil([&] { return !client.events.empty(); }));
        EXPECT_EQ(client.events, std::vector<std::string> { "open" });
        // Open can come before the accept because the kernel completes the connection into the
        // listener's backlog of 4.
        int connection = quillorbit::test::acceptWithin(listener, 5000);
        EXPECT_GE(connection, 0);
        // The stream goes first, then the peer's sockets, so the stream never sees the peer end
        // the connection.
        stream->close();
        stream = nullptr;
        close(connection);
        close(listener);
    }
    EXPECT_TRUE(runMainLoopUntil([] { return !TcpSocketStreamState::liveRecordCount(); }));
}

} // namespace
