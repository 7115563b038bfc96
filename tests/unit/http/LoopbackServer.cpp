#include "LoopbackServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <exception>

LoopbackServer::LoopbackServer()
{
    try {
        m_process = std::make_unique<LoopbackProcess>("tests/unit/http/loopback_server.py");
        m_port = m_process->port();
    } catch (const std::exception& failure) {
        // A start failure becomes a non-fatal test failure instead of an exception, so m_port
        // stays 0 and url() then yields addresses on port 0.
        ADD_FAILURE() << failure.what();
    }
}

LoopbackServer::~LoopbackServer() = default;

std::string LoopbackServer::url(const std::string& pathAndQuery) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + pathAndQuery;
}

bool runUntil(GMainContext* context, const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        g_main_context_iteration(context, FALSE);
        g_usleep(200);
    }
    return true;
}

static size_t appendToString(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

std::string fetchAside(const std::string& url)
{
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return body;
}
