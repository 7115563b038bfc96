/*
 * Tests TcpSocketStream and the socket helpers beneath it: name resolution, trying addresses in
 * order, default ports, connect failures and time-outs, read sizes, send order, bufferedAmount,
 * close with queued data, and releasing the stream from inside a callback. RecordingClient logs
 * every callback and can run a test's hook inside it, so a test can act from within open, data or
 * close. LoopbackListener plays the server on a raw socket. Each test ends with allRecordsFreed,
 * which waits until liveRecordCount() is zero; a stream's worker state must therefore be released
 * once the last reference and the worker are done.
 */
#include "SocketOperations.h"
#include "TcpSocketStream.h"
#include "TcpSocketStreamClient.h"
#include "TcpSocketStreamState.h"
#include "TestSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace quillorbit;
using quillorbit::test::runMainLoopUntil;

namespace {

class RecordingClient : public TcpSocketStreamClient {
public:
    // Each callback logs first and then runs its hook, so a hook that closes or releases the
    // stream finds its own event already recorded.
    void didOpenSocketStream(TcpSocketStream& stream) override
    {
        events.push_back("open");
        if (onOpen)
            onOpen(stream);
    }
    void didReceiveSocketStreamData(TcpSocketStream& stream, const char* data, int length) override
    {
        // Each delivery's length is kept, so tests can check how reads were split.
        readLengths.push_back(length);
        received.append(data, length);
        if (onData)
            onData(stream);
    }
    void didCloseSocketStream(TcpSocketStream& stream) override
    {
        events.push_back("closed");
        if (onClose)
            onClose(stream);
    }
    // True only when the last event logged is "closed".
    bool closed() const { return !events.empty() && events.back() == "closed"; }

    std::vector<std::string> events;
    std::vector<int> readLengths;
    std::string received;
    std::function<void(TcpSocketStream&)> onOpen;
    std::function<void(TcpSocketStream&)> onData;
    std::function<void(TcpSocketStream&)> onClose;
};

// A listening socket on the loopback address of the family, with an ephemeral port.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 16, int family = AF_INET)
        : m_family(family)
    {
        uint16_t port = 0;
        m_socket = quillorbit::test::listenOnLoopback(family, 0, backlog, &port);
        m_port = port;
    }
    ~LoopbackListener()
    {
        for (int connection : m_connections)
            close(connection);
        close(m_socket);
    }
    int port() const { return m_port; }
    std::string url() const
    {
        // An IPv6 literal goes in brackets in a URL.
        return std::string("ws://") + (m_family == AF_INET6 ? "[::1]" : "127.0.0.1") + ":" + std::to_string(m_port) + "/";
    }

    // A connection the listener accepted, or -1 when none came within the time.
    int acceptOne(int timeoutMilliseconds = 5000)
    {
        // The result is kept, even when -1, so the destructor closes every accepted socket.
        int connection = quillorbit::test::acceptWithin(m_socket, timeoutMilliseconds);
        m_connections.push_back(connection);
        return connection;
    }

    // Connects clients that are never accepted until a further one cannot get through.
    void fillAcceptQueue()
    {
        // The connects are non-blocking, so connect's result is ignored. A connect that becomes
        // writable within 300 ms was queued. The first one that does not shows the queue is full.
        // The sockets are IPv4 only, so this suits only an IPv4 listener. Each socket is kept so
        // the destructor closes it.
        for (int i = 0; i < 64; ++i) {
            int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            m_connections.push_back(client);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_port);
            connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            pollfd entry { client, POLLOUT, 0 };
            if (poll(&entry, 1, 300) <= 0)
                return;
        }
        // 64 connects all went through, so the queue could not be shown full.
        FAIL() << "the accept queue never filled";
    }

private:
    int m_family;
    int m_socket { -1 };
    int m_port { 0 };
    std::vector<int> m_connections;
};

std::optional<WebSocketUrl> url(const std::string& text)
{
    // Callers dereference the result, so each test URL must parse.
    return parseWebSocketUrl(text);
}

// Bytes whose order shows: a, b, c, ... z, a, ...
std::string patternedBytes(size_t length)
{
    // For length 28 this gives "abcdefghijklmnopqrstuvwxyzab".
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

bool allRecordsFreed()
{
    // Waits up to 8 s for every record to be freed.
    return runMainLoopUntil([] { return !TcpSocketStreamState::liveRecordCount(); }, 8000);
}

// The family of the peer a connected socket reached.
int peerFamily(int socket)
{
    sockaddr_storage peer {};
    socklen_t length = sizeof(peer);
    // -1 when getpeername fails, for example on an unconnected socket.
    return getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) ? -1 : peer.ss_family;
}

SocketAddress loopbackAddress(int family, uint16_t port)
{
    // at(0) throws when the literal yields no address.
    return resolveHostAddresses(family == AF_INET6 ? "::1" : "127.0.0.1", port).at(0);
}

TEST(TcpSocketStream, ResolvesEitherFamilyAndConnectsToAnIPv6Literal)
{
    // A literal resolves to its own family only. An unresolvable name and the empty host resolve
    // to nothing.
    const std::pair<const char*, std::vector<int>> lookups[] = {
        { "::1", { AF_INET6 } },
        { "127.0.0.1", { AF_INET } },
        { "nonexistent.invalid", { } },
        { "", { } },
    };
    for (auto& [host, families] : lookups) {
        std::vector<int> found;
        for (auto& address : resolveHostAddresses(host, 81))
            found.push_back(address.family());
        EXPECT_EQ(found, families) << host;
    }
    // The unspecified address with nothing listening on port 81 gives -1 within the 1000 ms limit.
    EXPECT_EQ(connectWithTimeout(resolveHostAddresses("::", 81).at(0), 1000), -1);

    LoopbackListener listener(16, AF_INET6);
    RecordingClient client;
    auto stream = TcpSocketStream::create(*url(listener.url()), &client);
    ASSERT_TRUE(runMainLoopUntil([&] { return !client.events.empty(); }));
    ASSERT_EQ(client.events, std::vector<std::string> { "open" });
    int connection = listener.acceptOne();
    ASSERT_GE(connection, 0);
    // The stream reached the listener over IPv6.
    EXPECT_EQ(peerFamily(connection), AF_INET6);
    ASSERT_TRUE(stream->send("over six", 8));
    // Zero-filled and larger than the 8 bytes sent, so EXPECT_STREQ finds a terminator.
    char buffer[16] = { };
    pollfd entry { connection, POLLIN, 0 };
    ASSERT_GT(poll(&entry, 1, 5000), 0);
    EXPECT_EQ(recv(connection, buffer, sizeof(buffer), 0), 8);
    EXPECT_STREQ(buffer, "over six");
    // Closed and then released, so that its records can be freed.
    stream->close();
    stream = nullptr;
    EXPECT_TRUE(allRecordsFreed());
}

TEST(TcpSocketStream, AddressesAreTriedInOrderUntilOneFamilyAccepts)
{
    // The same port on both loopback addresses, the server listening on one family only: whichever comes
    // first, the attempt ends on the one that listens.
    for (int listening : { AF_INET, AF_INET6 }) {
        // The listener's port on the other family is the one that is tried first or second and
        // refused.
        int other = listening == AF_INET ? AF_INET6 : AF_INET;
        LoopbackListener listener(16, listening);
        uint16_t port = static_cast<uint16_t>(listener.port());
        // Each address list is tried in both orders: the refusing family first, then last.
        for (auto addresses : { std::vector { loopbackAddress(other, port), loopbackAddress(listening, port) },
                 std::vector { loopbackAddress(listening, port), loopbackAddress(other, port) } }) {
            SCOPED_TRACE(std::to_string(listening) + " first " + std::to_string(addresses[0].family()));
            int socket = connectToFirstReachable(addresses, 5000);
            ASSERT_GE(socket, 0);
            EXPECT_EQ(peerFamily(socket), listening);
            // The connection really reached the listener and is accepted.
            EXPECT_GE(listener.acceptOne(), 0);
            close(socket);
        }
        // With only the family that does not listen, there is no connection.
        EXPECT_EQ(connectToFirstReachable({ loopbackAddress(other, port) }, 5000), -1);
    }
    // An empty list gives -1 at once.
    EXPECT_EQ(connectToFirstReachable({ }, 5000), -1);
}

TEST(TcpSocketStream, PortComesFromTheUrlOrTheSchemesDefault)
{
    struct Case {
        const char* url;
        uint16_t port;
    } cases[] = {
        { "ws://nonexistent.invalid/", 80 },
        { "ws://nonexistent.invalid:8080/", 8080 },
        { "ws://nonexistent.invalid:0/", 80 },
        { "wss://nonexistent.invalid/", 443 },
        { "wss://nonexistent.invalid:8443/feed", 8443 },
    };
    for (auto& test : cases) {
        RecordingClient client;
        auto stream = TcpSocketStream::create(*url(test.url), &client);
        EXPECT_EQ(stream->port(), test.port) << test.url;
        // The lookup of nonexistent.invalid fails, so each stream ends closed before the next case
        // starts.
        EXPECT_TRUE(runMainLoopUntil([&] { return client.closed(); })) << test.url;
    }
    EXPECT_TRUE(allRecordsFreed());
}

TEST(TcpSocketStream, UnresolvableHostClosesWithoutOpeningAndTheWorkerWaitsForTheRelease)
{
    RecordingClient client;
    auto stream = TcpSocketStream::create(*url("ws://nonexistent.invalid:81/"), &client);
    ASSERT_TRUE(runMainLoopUntil([&] { return client.closed(); }));
    // Only "closed" is logged: a failed lookup never reports open.
    EXPECT_EQ(client.events, std::vector<std::string> { "closed" });
    EXPECT_EQ(stream->state(), SocketStreamHandleBase::State::Closed);

    quillorbit::test::runMainLoopFor(50);
    // 50 ms later the worker is done, yet its record lives on while this reference holds the
    // stream.
    EXPECT_EQ(TcpSocketStreamState::liveRecordCount(), 1);
    stream = nullptr;
    EXPECT_TRUE(allRecordsFreed());
    // Releasing the stream brings no second event.
    EXPECT_EQ(client.events.size(), 1u);
}

TEST(TcpSocketStream, ServerThatNeverAcceptsTimesOutAfterFiveSecondsAndADestroyedAttemptStaysSilent)
{
    // Backlog 0 plus a full queue means the kernel leaves further connects unanswered, so only the
    // stream's own time-out ends them.
    LoopbackListener listener(0);
    listener.fillAcceptQueue();

    RecordingClient waiting;
    RecordingClient destroyed;
    auto start = std::chrono::steady_clock::now();
    auto stream = TcpSocketStream::create(*url(listener.url()), &waiting);
    // The returned reference is dropped at the end of this statement, while its worker is still
    // connecting; its client must never hear of the time-out.
    TcpSocketStream::create(*url(listener.url()), &destroyed); // dropped while the worker connects

    // The limit is 9 s, above the 7 s bound checked below, so a slow time-out fails the bound
    // rather than this wait.
    ASSERT_TRUE(runMainLoopUntil([&] { return waiting.closed(); }, 9000));
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(waiting.events, std::vector<std::string> { "closed" });
    // The expected time-out is 5 s; 4900 to 7000 ms allows for scheduling.
    EXPECT_GE(elapsed, 4900);
    EXPECT_LT(elapsed, 7000);

    stream = nullptr;
    EXPECT_TRUE(allRecordsFreed());
    // Checked after the records are freed, so the dropped stream's worker has finished before its
    // client is found silent.
    EXPECT_TRUE(destroyed.events.empty());
}

TEST(TcpSocketStream, WaitingBytesArriveInReadsOfAtMost1023)
{
    LoopbackListener listener;
    RecordingClient client;
    auto stream = TcpSocketStream::create(*url(listener.url()), &client);
    // The worker connects and waits for the Open hand-over, which this thread runs only later: by then all
    // 3000 bytes wait at the worker's first query.
    int connection = listener.acceptOne();
    ASSERT_GE(connection, 0);
    std::string payload = patternedBytes(3000);
    ASSERT_EQ(send(connection, payload.data(), payload.size(), 0), 3000);

    ASSERT_TRUE(runMainLoopUntil([&] { return client.received.size() >= 3000; }));
    // 3000 bytes in reads of at most 1023: 1023 + 1023 + 954.
    EXPECT_EQ(client.readLengths, (std::vector<int> { 1023, 1023, 954 }));
    EXPECT_EQ(client.received, payload);
    stream->close();
    stream = nullptr;
    EXPECT_TRUE(allRecordsFreed());
}

TEST(TcpSocketStream, SendsBeforeOpenAreRefusedAndLaterOnesArriveInOrder)
{
    LoopbackListener listener;
    RecordingClient client;
    auto stream = TcpSocketStream::create(*url(listener.url()), &client);
    // A send before open is refused and queues nothing.
    EXPECT_FALSE(stream->send("early", 5));

    ASSERT_TRUE(runMainLoopUntil([&] { return !client.events.empty(); }));
    ASSERT_EQ(client.events, std::vector<std::string> { "open" });
    int connection = listener.acceptOne();
    // A 5000-byte chunk between two short ones shows that order holds across sizes.
    const std::vector<std::string> chunks { "first;", std::string(5000, 'x'), "third;" };
    std::string expected;
    for (auto& chunk : chunks) {
        EXPECT_TRUE(stream->send(chunk.data(), static_cast<int>(chunk.size())));
        expected += chunk;
    }
    // Part of the data may already be written, so the count is at most the sum.
    EXPECT_LE(stream->bufferedAmount(), expected.size());

    std::string seen;
    // Non-blocking reads on each turn of the loop, so the loop keeps running the stream while the
    // peer collects.
    ASSERT_TRUE(runMainLoopUntil([&] {
        char buffer[8192];
        int count = recv(connection, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (count > 0)
            seen.append(buffer, count);
        return seen.size() >= expected.size();
    }));
    EXPECT_EQ(seen, expected);
    // The count returns to 0 once all of it is written.
    EXPECT_TRUE(runMainLoopUntil([&] { return !stream->bufferedAmount(); }));

    stream->close();
    // Checked without running the loop: close reports "closed" before it returns.
    EXPECT_EQ(client.events, (std::vector<std::string> { "open", "closed" }));
    stream = nullptr;
    EXPECT_TRUE(allRecordsFreed());
}

TEST(TcpSocketStream, AnswersGoOutWhileTheMainThreadIsBusyWithABurstThatKeepsItsOrder)
{
    LoopbackListener listener;
    RecordingClient client;
    auto stream = TcpSocketStream::create(*url(listener.url()), &client);
    int connection = listener.acceptOne();
    ASSERT_GE(connection, 0);

    // 4 MiB from a thread of its own, so the socket keeps filling while the main thread is
    // blocked.
    std::string burst = patternedBytes(4 * 1024 * 1024);
    std::thread writer([&] {
        for (size_t sent = 0; sent < burst.size();) {
            ssize_t count = send(connection, burst.data() + sent, burst.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return;
            sent += count;
        }
    });
    std::mutex mutex;
    std::condition_variable answerArrived;
    bool answered = false;
    // Returns on the first bytes of the answer ("ack", 3 bytes) and wakes the handler below.
    std::thread answerReader([&] {
        char answer[8];
        if (recv(connection, answer, sizeof(answer), 0) <= 0)
            return;
        std::lock_guard<std::mutex> locker(mutex);
        answered = true;
        answerArrived.notify_one();
    });
    // The first read is answered, and its handler holds the main thread until the answer has reached the
    // server: the worker goes on without waiting for the main thread, and sends while the burst comes in.
    bool answeredWithinTheHandler = false;
    bool first = true;
    client.onData = [&](TcpSocketStream& receiving) {
        if (!std::exchange(first, false))
            return;
        EXPECT_TRUE(receiving.send("ack", 3));
        std::unique_lock<std::mutex> locker(mutex);
        // Blocks the main thread for up to 10 s. Only a worker that writes on its own can get
        // "ack" out meanwhile.
        answeredWithinTheHandler = answerArrived.wait_for(locker, std::chrono::seconds(10), [&] { return answered; });
    };
    bool allArrived = runMainLoopUntil([&] { return client.received.size() >= burst.size(); }, 30000);
    // Unblocks both helper threads even if not all of the burst was taken, so the joins cannot
    // hang.
    shutdown(connection, SHUT_RDWR);
    writer.join();
    answerReader.join();

    EXPECT_TRUE(answeredWithinTheHandler);
    ASSERT_TRUE(allArrived);
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print two 4 MiB strings.
    EXPECT_TRUE(client.received == burst);
    // No read, even under the burst, exceeds 1023 bytes.
    EXPECT_LE(*std::max_element(client.readLengths.begin(), client.readLengths.end()), 1023);
    stream->close();
    stream = nullptr;
    EXPECT_TRUE(allRecordsFreed());
}

// The value once it has not changed for a while: the socket's buffers are full.
size_t steadyBufferedAmount(const std::function<size_t()>& bufferedAmount)
{
    // Once the value stays the same for 500 ms, it is taken as settled. After 20 s the last value
    // is returned all the same.
    size_t last = bufferedAmount();
    auto since = std::chrono::steady_clock::now();
    runMainLoopUntil([&] {
        size_t now = bufferedAmount();
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500);
    }, 20000);
    return last;
}

TEST(TcpSocketStream, BufferedAmountCountsWhatThePeerHasNotTakenYet)
{
    LoopbackListener listener;
    RecordingClient client;
    auto stream = TcpSocketStream::create(*url(listener.url()), &client);
    ASSERT_TRUE(runMainLoopUntil([&] { return !client.events.empty(); }));
    int connection = listener.acceptOne();
    ASSERT_GE(connection, 0);

    // More than the socket buffers of both ends hold, while the peer reads nothing.
    const std::string megabyte = patternedBytes(1024 * 1024);
    // 48 MiB, sent as 48 sends of 1 MiB.
    const size_t total = 48 * megabyte.size();
    for (size_t sent = 0; sent < total; sent += megabyte.size())
        ASSERT_TRUE(stream->send(megabyte.data(), static_cast<int>(megabyte.size())));
    EXPECT_LE(stream->bufferedAmount(), total);
    size_t stalled = steadyBufferedAmount([&] { return stream->bufferedAmount(); });
    // Between 0 and the total: the socket buffers took part of it and the rest waits in the
    // stream.
    EXPECT_GT(stalled, 0u);
    EXPECT_LT(stalled, total);

    // As the peer reads, the count falls, step by step, to nothing; it never grows.
    std::vector<size_t> seen { stalled };
    size_t received = 0;
    // Reads 256 KiB per turn and records each new count, until every byte is read and the count is
    // 0.
    ASSERT_TRUE(runMainLoopUntil([&] {
        char buffer[256 * 1024];
        ssize_t count = recv(connection, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (count > 0)
            received += count;
        if (stream->bufferedAmount() != seen.back())
            seen.push_back(stream->bufferedAmount());
        return received == total && !seen.back();
    }, 30000)) << received << " of " << total;
    // Reversed and sorted, so the counts seen never rise.
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
    // More than two values: besides the first and the final 0, at least one step in between.
    EXPECT_GT(seen.size(), 2u);
    stream->close();
    stream = nullptr;
    EXPECT_TRUE(allRecordsFreed());
}

TEST(TcpSocketStream, CloseWithQueuedChunksResetsTheConnectionAndDropsThem)
{
    LoopbackListener listener;
    RecordingClient client;
    auto stream = TcpSocketStream::create(*url(listener.url()), &client);
    // Inside the Open hand-over the worker waits, so these chunks are still queued at the close.
    client.onOpen = [](TcpSocketStream& opened) {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(opened.send("queued", 6));
        opened.close();
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return client.closed(); }));
    EXPECT_EQ(client.events, (std::vector<std::string> { "open", "closed" }));

    int connection = listener.acceptOne();
    ASSERT_GE(connection, 0);
    pollfd entry { connection, POLLIN, 0 };
    ASSERT_GT(poll(&entry, 1, 5000), 0);
    char buffer[64];
    // Reset so that a stale ECONNRESET cannot pass the check below.
    errno = 0;
    // The peer gets a reset instead of the 18 queued bytes.
    EXPECT_EQ(recv(connection, buffer, sizeof(buffer), 0), -1);
    EXPECT_EQ(errno, ECONNRESET);

    stream = nullptr;
    EXPECT_TRUE(allRecordsFreed());
    // The dropped chunks are freed along with the records.
    EXPECT_EQ(TcpSocketStreamState::liveChunkCount(), 0);
    // Releasing the stream adds no event to the two already logged.
    EXPECT_EQ(client.events.size(), 2u);
}

TEST(TcpSocketStream, ClientMayReleaseTheStreamFromWithinClosed)
{
    struct Case {
        const char* label;
        bool listening;
        std::vector<std::string> events;
    } cases[] = {
        { "connection refused", false, { "closed" } },
        { "server ends the connection", true, { "open", "closed" } },
    };
    for (auto& test : cases) {
        auto listener = std::make_unique<LoopbackListener>();
        std::string address = listener->url();
        // With the listener gone, its port refuses the connection, so that case never opens.
        if (!test.listening)
            listener.reset();
        RecordingClient client;
        RefPtr<TcpSocketStream> stream = TcpSocketStream::create(*url(address), &client);
        // The close hook drops the only reference from inside the callback, so the stream must
        // outlive the call it is making.
        client.onClose = [&](TcpSocketStream&) { stream = nullptr; };
        if (test.listening) {
            ASSERT_TRUE(runMainLoopUntil([&] { return !client.events.empty(); })) << test.label;
            close(listener->acceptOne()); // an orderly end with no bytes waiting
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return client.closed(); })) << test.label;
        EXPECT_EQ(client.events, test.events) << test.label;
        // The hook ran, and the stream survived its own release there.
        EXPECT_FALSE(stream) << test.label;
        EXPECT_TRUE(allRecordsFreed()) << test.label;
    }
}

} // namespace
