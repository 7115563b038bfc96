#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

// A loopback server script (Python, under scripts/lib/loopback.py's rules) as a child process: it
// prints its port on the first line of its output, and ends once its standard input closes, which
// happens when this object goes or this process dies, however it ends.
class LoopbackProcess {
public:
    // script is relative to the source tree; throws std::runtime_error when no port comes.
    explicit LoopbackProcess(const std::string& script, const std::vector<std::string>& arguments = { });
    ~LoopbackProcess();
    LoopbackProcess(const LoopbackProcess&) = delete;
    LoopbackProcess& operator=(const LoopbackProcess&) = delete;

    int port() const { return m_port; }

private:
    GSubprocess* m_process { nullptr };
    int m_port { 0 };
};
