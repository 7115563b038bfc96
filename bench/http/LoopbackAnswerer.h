/*
 * Serves HTTP/1.1 on a kernel-chosen loopback port from a thread that the constructor starts. The
 * thread handles one connection at a time: it accepts, reads into a pending buffer, and for each
 * header block ending in a blank line writes a fixed 200 answer, leaving the connection open. The
 * destructor shuts down the listener and any live connection so that a blocked accept or read
 * returns, then joins the thread.
 */
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A keep-alive HTTP/1.1 server on a thread of its own that answers every request with "ok".
class LoopbackAnswerer {
public:
    LoopbackAnswerer()
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address { };
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed address has port 0, so the kernel picks a free port; getsockname reads the
        // chosen port back.
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 16);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackAnswerer()
    {
        m_stopping = true;
        // The shutdowns wake the serving thread from accept or read; without them, join would wait
        // for the next client.
        shutdown(m_listener, SHUT_RDWR);
        if (int connection = m_connection.load(); connection >= 0)
            shutdown(connection, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    void serve()
    {
        while (!m_stopping) {
            int connection = accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            // Stored where the destructor, on another thread, can find it and shut it down.
            m_connection = connection;
            std::string pending;
            char buffer[4096];
            while (true) {
                ssize_t count = read(connection, buffer, sizeof buffer);
                if (count <= 0)
                    break;
                pending.append(buffer, count);
                size_t end;
                while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
                    // Each request head ends at CRLF CRLF, so several pipelined heads in one read
                    // get one answer each.
                    pending.erase(0, end + 4);
                    // Any origin may read it, so that a page of WebKit's own may time it too.
                    static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: 2\r\n\r\nok";
                    if (write(connection, answer, sizeof answer - 1) < 0)
                        break;
                }
            }
            // Cleared before close, so the destructor does not shut down a descriptor number after
            // it has been released.
            m_connection = -1;
            close(connection);
        }
    }

    int m_listener { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_connection { -1 };
    std::thread m_thread;
};
