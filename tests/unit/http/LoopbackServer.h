#pragma once

#include "LoopbackProcess.h"

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// The loopback test server (loopback_server.py) as a child process, for the time of one test.
class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();

    std::string url(const std::string& pathAndQuery) const;
    int port() const { return m_port; }

private:
    std::unique_ptr<LoopbackProcess> m_process;
    int m_port { 0 };
};

// Iterates the context until the condition holds; false on time-out.
bool runUntil(GMainContext*, const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A blocking GET through a private libcurl handle, for talking to the test server aside.
std::string fetchAside(const std::string& url);
