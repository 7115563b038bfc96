#pragma once

#include "HttpPollTimer.h"
#include "MainThread.h"

#include <curl/curl.h>
#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace quillorbit {

class DocumentCookieJar;
class HttpTransfer;

// Drives every asynchronous HTTP transfer on libcurl's multi interface from one GLib main context:
// a pass on a one-shot 10 ms timer while anything runs or waits, at most 1 ms of waiting on the
// sockets in a pass, at most 5 transfers running. Main thread (the context's owner) only.
class HttpTransferPump {
public:
    static constexpr unsigned pollIntervalMilliseconds = 10;
    static constexpr long socketWaitMicroseconds = 1000;
    static constexpr size_t maximumRunning = 5;

    // The process's pump on the default main context, made (with curl's global initialisation and the
    // shared store of cookies and name look-ups) at its first use.
    static HttpTransferPump& shared();

    // A pump of its own, for tests and benchmarks; all its transfers share one store. Its passes run on
    // the context, or when the given timer fires.
    HttpTransferPump(GMainContext*, DocumentCookieJar*);
    HttpTransferPump(std::unique_ptr<HttpPollTimer>, DocumentCookieJar*);
    ~HttpTransferPump();
    HttpTransferPump(const HttpTransferPump&) = delete;
    HttpTransferPump& operator=(const HttpTransferPump&) = delete;

    void schedule(std::shared_ptr<HttpTransfer>);
    void cancel(HttpTransfer&);
    void onPollTimer();

    // A synchronous script request: runs the transfer to its end on a multi handle of its own (with
    // the same shared store), blocking the caller, outside the queue and the count.
    void performSynchronously(std::shared_ptr<HttpTransfer>);

    size_t queuedCount() const { return m_queue.size(); }
    size_t runningCount() const { return m_running.size(); }
    bool isPollTimerArmed() const { return m_pollTimer->isArmed(); }
    unsigned passCount() const { return m_passCount; }

    CURLSH* share() const { return m_share.get(); }
    DocumentCookieJar* cookieJar() const { return m_cookieJar; }

private:
    void armPollTimer();
    bool startQueuedTransfers();
    bool waitOnSockets();

    struct MultiDeleter {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };
    struct ShareDeleter {
        void operator()(CURLSH* share) const { curl_share_cleanup(share); }
    };
    DocumentCookieJar* m_cookieJar;
    std::unique_ptr<CURLSH, ShareDeleter> m_share;
    std::unique_ptr<CURLM, MultiDeleter> m_multi;
    std::deque<std::shared_ptr<HttpTransfer>> m_queue;
    // Handed to libcurl and not yet removed; each holds the pump's reference.
    std::vector<std::shared_ptr<HttpTransfer>> m_running;
    std::unique_ptr<HttpPollTimer> m_pollTimer;
    unsigned m_passCount { 0 };
    // Every entry point runs on the thread that made the pump, the context's.
    MainThread m_mainThread;
};

} // namespace quillorbit
