#pragma once

#include "LoopbackProcess.h"

#include <functional>
#include <string>
#include <vector>

namespace quillorbit::test {

// Iterates the default main context until the condition holds or the time is up; the condition's value.
bool runMainLoopUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 10000);
// Iterates the default main context for the given time.
void runMainLoopFor(int milliseconds);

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
