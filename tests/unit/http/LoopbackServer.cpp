#include "LoopbackServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

LoopbackServer::LoopbackServer()
{
    std::string script = std::string(QUILLORBIT_SOURCE_DIR) + "/tests/unit/http/loopback_server.py";
    const char* argv[] = { "/usr/bin/python3", script.c_str(), nullptr };
    int stdoutDescriptor = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &m_pid, &m_stdin,
            &stdoutDescriptor, nullptr, &error)) {
        ADD_FAILURE() << "cannot start the loopback server: " << error->message;
        g_error_free(error);
        return;
    }
    FILE* output = fdopen(stdoutDescriptor, "r");
    if (!output || fscanf(output, "%d", &m_port) != 1)
        ADD_FAILURE() << "the loopback server gave no port";
    if (output)
        fclose(output);
}

LoopbackServer::~LoopbackServer()
{
    if (m_stdin >= 0)
        close(m_stdin);
    if (m_pid) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        g_spawn_close_pid(m_pid);
    }
}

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
