#pragma once

#include "LoopbackProcess.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quillorbit::test {

// Iterates the default main context until the condition holds or the time is up; the condition's value.
bool runMainLoopUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 10000);
// Iterates the default main context for the given time.
void runMainLoopFor(int milliseconds);

// A socket listening on the loopback address of the family (AF_INET: 127.0.0.1; AF_INET6: ::1 alone, no
// IPv4 through it) on the port, or on an ephemeral one for 0; -1 on failure. *boundPort gets the port.
int listenOnLoopback(int family, uint16_t port, int backlog, uint16_t* boundPort);
// A connection the listening socket accepted within the time, or -1.
int acceptWithin(int listener, int timeoutMilliseconds);

// A WebSocket server on 127.0.0.1 for one connection: it answers the opening handshake, then reads
// nothing until startReading(), and from then on reads and drops every byte. Stopping it resets the
// connection.
class StalledWebSocketPeer {
public:
    StalledWebSocketPeer();
    ~StalledWebSocketPeer();
    StalledWebSocketPeer(const StalledWebSocketPeer&) = delete;
    StalledWebSocketPeer& operator=(const StalledWebSocketPeer&) = delete;

    std::string url() const { return "ws://127.0.0.1:" + std::to_string(m_port) + "/"; }
    void startReading() { m_reading = true; }
    // Bytes read after the handshake.
    size_t bytesRead() const { return m_bytesRead; }
    void stop();

private:
    void serve();

    int m_listener { -1 };
    uint16_t m_port { 0 };
    std::atomic<bool> m_reading { false };
    std::atomic<bool> m_stopping { false };
    std::atomic<size_t> m_bytesRead { 0 };
    std::thread m_thread;
};

// A Python script under servers/, started with /usr/bin/python3 on port 0; stopped with the object.
class PythonServer : public LoopbackProcess {
public:
    explicit PythonServer(const std::string& script, const std::vector<std::string>& arguments = { })
        : LoopbackProcess("tests/component/websocket/servers/" + script, arguments)
    {
    }
};

// A CA and server certificates made with the openssl tool in a fresh folder, removed with the object.
class TestCertificates {
public:
    TestCertificates();
    ~TestCertificates();

    const std::string& caFile() const { return m_caFile; }
    // A key and certificate for the names (subjectAltName syntax, e.g. "DNS:localhost,IP:127.0.0.1"),
    // signed by the CA, or self-signed when signedByCa is false. Returns {certificate, key}.
    std::pair<std::string, std::string> serverCertificate(const std::string& label, const std::string& altNames, bool signedByCa = true);

private:
    void run(const std::string& commandLine);

    std::string m_folder;
    std::string m_caFile;
    std::string m_caKey;
};

} // namespace quillorbit::test
