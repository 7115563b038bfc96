/*
 * Holds what a stream handle on the main thread shares with its worker thread. The send queue is
 * guarded by m_lock; the handed-over events and the dispatch flags are guarded by m_eventLock. The
 * main thread appends chunks, takes event batches and finally releases the record, while the
 * worker takes chunks, queues events and sleeps in waitForActivity. The eventfd wakes the worker,
 * and the worker frees the record once mayBeFreed holds. Process-wide counters track live records
 * and chunks.
 */
#include "TcpSocketStreamState.h"

#include "GuardedMutexLocker.h"

#include <cerrno>
#include <cstring>
#include <glib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace quillorbit {

// Atomic because records are made on the main thread but freed on worker threads.
static std::atomic<int> s_liveRecords { 0 };
static std::atomic<int> s_liveChunks { 0 };

TcpSocketStreamState::TcpSocketStreamState(TcpSocketStream* owner, GMainContext* context)
    : owner(owner)
    , mainContext(g_main_context_ref(context))
{
    // A sentinel linking to itself is the empty queue; appendChunk and takeFirstChunk test
    // emptiness by comparing next with it.
    m_sendQueue.next = &m_sendQueue;
    m_sendQueue.previous = &m_sendQueue;
    // Non-blocking, so clearWakeUp's read returns at once when no wake-up is pending.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s_liveRecords++;
}

TcpSocketStreamState::~TcpSocketStreamState()
{
    // Chunks still queued are freed here, so the live chunk count falls with them.
    clearSendQueue();
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    g_main_context_unref(mainContext);
    s_liveRecords--;
}

int TcpSocketStreamState::liveRecordCount()
{
    return s_liveRecords.load();
}

int TcpSocketStreamState::liveChunkCount()
{
    return s_liveChunks.load();
}

void TcpSocketStreamState::release()
{
    assertMainThread(mainThread);
    // Under the event lock, so that the worker, which frees the record only after taking that lock and
    // seeing Released, cannot free it between the change and the wake-up.
    std::lock_guard<std::mutex> locker(m_eventLock);
    setConnectionState(TcpStreamConnectionState::Released);
    wakeWorker();
}

void TcpSocketStreamState::appendChunk(const char* data, int32_t length)
{
    auto* chunk = new TcpSendChunk;
    // One byte more for the trailing zero; a length of 0 still gets a one-byte buffer.
    chunk->data = new char[length + 1];
    std::memcpy(chunk->data, data, length);
    chunk->data[length] = 0;
    chunk->length = length;
    s_liveChunks++;
    // Counted before the worker can see the chunk, so that its didWrite never comes first.
    m_unwrittenBytes.fetch_add(length, std::memory_order_acq_rel);
    bool wasEmpty;
    {
        GuardedMutexLocker locker(m_lock);
        wasEmpty = m_sendQueue.next == &m_sendQueue;
        chunk->previous = m_sendQueue.previous;
        chunk->next = &m_sendQueue;
        m_sendQueue.previous->next = chunk;
        m_sendQueue.previous = chunk;
        locker.unlock();
    }
    // Only an empty queue wakes the worker: three appends while it sleeps write the eventfd once.
    if (wasEmpty)
        wakeWorker();
}

TcpSendChunk* TcpSocketStreamState::takeFirstChunk()
{
    GuardedMutexLocker locker(m_lock);
    TcpSendChunk* chunk = m_sendQueue.next;
    if (chunk == &m_sendQueue)
        return nullptr;
    chunk->previous->next = chunk->next;
    chunk->next->previous = chunk->previous;
    locker.unlock();
    // Once unlinked, the chunk belongs to the caller alone.
    chunk->next = chunk->previous = nullptr;
    return chunk;
}

void TcpSocketStreamState::clearSendQueue()
{
    while (TcpSendChunk* chunk = takeFirstChunk())
        freeChunk(chunk);
}

void TcpSocketStreamState::freeChunk(TcpSendChunk* chunk)
{
    delete[] chunk->data;
    delete chunk;
    s_liveChunks--;
}

bool TcpSocketStreamState::queueEvent(TcpStreamEventKind kind, const char* data, int32_t length)
{
    assertWorkerThread(mainThread);
    std::lock_guard<std::mutex> locker(m_eventLock);
    auto& event = m_events.emplace_back();
    event.kind = kind;
    event.length = length;
    if (length > 0)
        std::memcpy(event.data, data, length);
    // For Open and Closed (length 0) data becomes an empty string.
    event.data[length > 0 ? length : 0] = 0;
    // True only for the first event since the last dispatch ended: three Data events queued before
    // the main thread runs schedule one dispatch, the later two return false.
    return !std::exchange(m_dispatchPending, true);
}

bool TcpSocketStreamState::eventQueueFull()
{
    assertWorkerThread(mainThread);
    std::lock_guard<std::mutex> locker(m_eventLock);
    // The flag tells takeEvents to wake the worker once room appears; it is cleared when the queue
    // is not full.
    bool full = m_events.size() >= maximumQueuedEvents;
    m_workerWaitsForDispatch = full;
    return full;
}

bool TcpSocketStreamState::eventsHandled()
{
    assertWorkerThread(mainThread);
    std::lock_guard<std::mutex> locker(m_eventLock);
    // Records that the worker will wait, so that finishDispatchIfIdle wakes it.
    m_workerWaitsForDispatch = m_dispatchPending;
    return !m_dispatchPending;
}

bool TcpSocketStreamState::mayBeFreed()
{
    assertWorkerThread(mainThread);
    std::lock_guard<std::mutex> locker(m_eventLock);
    m_workerWaitsForDispatch = m_dispatchPending;
    // Read under the event lock, which release holds while setting Released, so the worker sees
    // Released only with its wake-up already written.
    return !m_dispatchPending && connectionState() == TcpStreamConnectionState::Released;
}

const std::vector<TcpStreamEvent>& TcpSocketStreamState::takeEvents()
{
    assertMainThread(mainThread);
    // The emptied old batch is swapped into m_events, which keeps its capacity.
    m_batch.clear();
    std::lock_guard<std::mutex> locker(m_eventLock);
    m_batch.swap(m_events);
    // A worker that waits for room in the queue may read again.
    if (std::exchange(m_workerWaitsForDispatch, false))
        wakeWorker();
    return m_batch;
}

bool TcpSocketStreamState::finishDispatchIfIdle()
{
    assertMainThread(mainThread);
    std::lock_guard<std::mutex> locker(m_eventLock);
    // Events queued after takeEvents keep the dispatch pending, so the idle source runs again.
    if (!m_events.empty())
        return false;
    m_dispatchPending = false;
    // Woken while the lock is held: once the worker has seen the dispatch end it may free the record.
    if (std::exchange(m_workerWaitsForDispatch, false))
        wakeWorker();
    return true;
}

void TcpSocketStreamState::wakeWorker()
{
    uint64_t one = 1;
    // The eventfd adds the writes, so several wake-ups before one read merge into one.
    if (m_wakeFd >= 0)
        (void)!write(m_wakeFd, &one, sizeof(one));
}

void TcpSocketStreamState::clearWakeUp()
{
    uint64_t value;
    (void)!read(m_wakeFd, &value, sizeof(value));
}

bool TcpSocketStreamState::waitForActivity(int socket)
{
    pollfd entries[2] = { { m_wakeFd, POLLIN, 0 }, { socket, POLLIN, 0 } };
    int count = socket >= 0 ? 2 : 1;
    // Without a wake-up descriptor (eventfd failed) the worker falls back to looking again every 10 ms.
    int ready = poll(entries, count, m_wakeFd >= 0 ? -1 : 10);
    // Only the fallback time-out or an error lands here; callers loop and check their state again.
    if (ready <= 0)
        return false;
    if (entries[0].revents)
        clearWakeUp();
    // The socket counts only when it was polled; a hang-up also sets revents.
    return count == 2 && entries[1].revents;
}

} // namespace quillorbit
