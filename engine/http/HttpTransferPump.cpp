/*
 * Runs HTTP transfers on one libcurl multi handle in passes fired by a one-shot timer. schedule()
 * queues a transfer and arms the timer. Each pass starts queued transfers into free slots, waits
 * briefly on their sockets and lets libcurl work. It then reports finished transfers that were not
 * cancelled, refills the slots and re-arms while work remains. Every easy handle shares one store
 * of cookies and DNS entries.
 */
#include "HttpTransferPump.h"

#include "DocumentCookieJar.h"
#include "GLibPollTimer.h"
#include "HttpTransfer.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sys/select.h>

namespace quillorbit {

static void initializeCurlOnce()
{
    // call_once makes racing first calls run curl_global_init exactly once, before any share or
    // multi handle exists.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpTransferPump& HttpTransferPump::shared()
{
    // Allocated once and never deleted, so its destructor never runs at process exit.
    static HttpTransferPump* pump = new HttpTransferPump(g_main_context_default(), &DocumentCookieJar::shared());
    return *pump;
}

HttpTransferPump::HttpTransferPump(GMainContext* context, DocumentCookieJar* cookieJar)
    : HttpTransferPump(std::make_unique<GLibPollTimer>(context), cookieJar)
{
}

HttpTransferPump::HttpTransferPump(std::unique_ptr<HttpPollTimer> pollTimer, DocumentCookieJar* cookieJar)
    : m_cookieJar(cookieJar)
    , m_pollTimer(std::move(pollTimer))
{
    initializeCurlOnce();
    m_share.reset(curl_share_init());
    curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    m_multi.reset(curl_multi_init());
}

// The timer stops first so no pass runs during destruction; running handles leave the multi before
// their references drop, and queued transfers are discarded without any callback.
HttpTransferPump::~HttpTransferPump()
{
    m_pollTimer->stop();
    for (auto& transfer : m_running)
        curl_multi_remove_handle(m_multi.get(), transfer->handle());
    m_running.clear();
    m_queue.clear();
}

void HttpTransferPump::schedule(std::shared_ptr<HttpTransfer> transfer)
{
    assertMainThread(m_mainThread);
    m_queue.push_back(std::move(transfer));
    // Arming only when idle keeps a single pending pass, however many transfers are scheduled
    // before it fires.
    if (!m_pollTimer->isArmed())
        armPollTimer();
}

void HttpTransferPump::cancel(HttpTransfer& transfer)
{
    assertMainThread(m_mainThread);
    auto queued = std::find_if(m_queue.begin(), m_queue.end(), [&](auto& entry) { return entry.get() == &transfer; });
    // A transfer still queued never reached libcurl, so it is simply dropped and hears nothing.
    if (queued != m_queue.end()) {
        m_queue.erase(queued);
        return;
    }
    // A running transfer stays in the multi until libcurl reports it done; the pass then removes
    // it without calling didComplete.
    transfer.markCancelled();
    if (!m_pollTimer->isArmed())
        armPollTimer();
}

void HttpTransferPump::armPollTimer()
{
    // One-shot: the timer is idle again before the pass, so the pass (and whatever it calls) may arm it.
    m_pollTimer->arm(pollIntervalMilliseconds, [this] { onPollTimer(); });
}

bool HttpTransferPump::startQueuedTransfers()
{
    bool started = false;
    // Data URLs and failed starts take no slot, so the loop keeps popping; with five running,
    // nothing starts. Returns whether anything left the queue.
    while (!m_queue.empty() && m_running.size() < maximumRunning) {
        auto transfer = std::move(m_queue.front());
        m_queue.pop_front();
        started = true;
        if (transfer->isDataUrl()) {
            transfer->answerDataUrl();
            continue;
        }
        CURL* handle = transfer->start(m_share.get(), m_cookieJar);
        if (!handle || curl_multi_add_handle(m_multi.get(), handle) != CURLM_OK) {
            transfer->didComplete(CURLE_FAILED_INIT);
            continue;
        }
        m_running.push_back(std::move(transfer));
    }
    return started;
}

// Waits for at most 1 ms on the running transfers' sockets; false when the wait failed.
bool HttpTransferPump::waitOnSockets()
{
    while (true) {
        fd_set readSet, writeSet, exceptionSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_ZERO(&exceptionSet);
        int maxDescriptor = -1;
        curl_multi_fdset(m_multi.get(), &readSet, &writeSet, &exceptionSet, &maxDescriptor);
        // A negative maximum means libcurl has no sockets to wait on yet, so the pass goes on at
        // once.
        if (maxDescriptor < 0)
            return true;
        timeval timeout { 0, socketWaitMicroseconds };
        if (select(maxDescriptor + 1, &readSet, &writeSet, &exceptionSet, &timeout) >= 0)
            return true;
        // Only an interrupted select is retried; any other error ends the pass without re-arming,
        // until a later schedule or cancel arms it.
        if (errno != EINTR)
            return false;
    }
}

void HttpTransferPump::onPollTimer()
{
    assertMainThread(m_mainThread);
    ++m_passCount;
    startQueuedTransfers();

    if (!waitOnSockets())
        return;

    int stillRunning = 0;
    while (curl_multi_perform(m_multi.get(), &stillRunning) == CURLM_CALL_MULTI_PERFORM) { }

    // Finished transfers are erased from m_running before any callback runs, so a didComplete that
    // schedules or cancels sees settled state, and the reference held here keeps each transfer
    // alive through its callback.
    std::vector<std::pair<std::shared_ptr<HttpTransfer>, CURLcode>> finished;
    int messagesLeft = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &messagesLeft)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        auto running = std::find_if(m_running.begin(), m_running.end(), [&](auto& transfer) { return transfer->handle() == message->easy_handle; });
        if (running == m_running.end())
            continue;
        finished.emplace_back(std::move(*running), message->data.result);
        m_running.erase(running);
    }
    for (auto& [transfer, result] : finished) {
        curl_multi_remove_handle(m_multi.get(), transfer->handle());
        if (!transfer->isCancelled())
            transfer->didComplete(result);
    }
    finished.clear();

    // This second start fills the slots freed above; with nothing started, running or reported
    // still running, the timer stays idle until the next schedule.
    bool started = startQueuedTransfers();
    if (!m_pollTimer->isArmed() && (started || stillRunning > 0 || !m_running.empty()))
        armPollTimer();
}

} // namespace quillorbit

namespace quillorbit {

void HttpTransferPump::performSynchronously(std::shared_ptr<HttpTransfer> transfer)
{
    assertMainThread(m_mainThread);
    if (transfer->isDataUrl()) {
        transfer->answerDataUrl();
        return;
    }
    // A private multi handle, so this transfer neither waits for nor counts against the pump's
    // slots.
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    CURL* handle = transfer->start(m_share.get(), m_cookieJar);
    if (!multi || !handle || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) {
        transfer->didComplete(CURLE_FAILED_INIT);
        return;
    }
    CURLcode result = CURLE_OK;
    for (;;) {
        int stillRunning = 0;
        curl_multi_perform(multi.get(), &stillRunning);
        int messagesLeft = 0;
        bool done = false;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &messagesLeft)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        // Ends on a done message, or when libcurl reports nothing running, in which case result
        // stays CURLE_OK; otherwise it waits up to 100 ms for activity.
        if (done || !stillRunning)
            break;
        curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    curl_multi_remove_handle(multi.get(), handle);
    if (!transfer->isCancelled())
        transfer->didComplete(result);
}

} // namespace quillorbit
