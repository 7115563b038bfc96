#include "TcpSocketStreamState.h"

#include "GuardedMutexLocker.h"

#include <cerrno>
#include <cstring>
#include <glib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quillorbit {

static std::atomic<int> s_liveRecords { 0 };
static std::atomic<int> s_liveChunks { 0 };

TcpSocketStreamState::TcpSocketStreamState(TcpSocketStream* owner, GMainContext* context)
    : owner(owner)
    , mainContext(g_main_context_ref(context))
{
    m_sendQueue.next = &m_sendQueue;
    m_sendQueue.previous = &m_sendQueue;
    std::memset(receiveBuffer, 0, sizeof(receiveBuffer));
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s_liveRecords++;
}

TcpSocketStreamState::~TcpSocketStreamState()
{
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

void TcpSocketStreamState::appendChunk(const char* data, int32_t length)
{
    auto* chunk = new TcpSendChunk;
    chunk->data = new char[length + 1];
    std::memcpy(chunk->data, data, length);
    chunk->data[length] = 0;
    chunk->length = length;
    s_liveChunks++;
    {
        GuardedMutexLocker locker(m_lock);
        chunk->previous = m_sendQueue.previous;
        chunk->next = &m_sendQueue;
        m_sendQueue.previous->next = chunk;
        m_sendQueue.previous = chunk;
        locker.unlock();
    }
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

void TcpSocketStreamState::wakeWorker()
{
    uint64_t one = 1;
    if (m_wakeFd >= 0)
        (void)!write(m_wakeFd, &one, sizeof(one));
}

bool TcpSocketStreamState::waitForActivity(int socket, int timeoutMilliseconds)
{
    pollfd entries[2] = { { m_wakeFd, POLLIN, 0 }, { socket, POLLIN, 0 } };
    int count = socket >= 0 ? 2 : 1;
    int ready = poll(entries, count, timeoutMilliseconds);
    if (ready <= 0)
        return false;
    if (entries[0].revents) {
        uint64_t value;
        (void)!read(m_wakeFd, &value, sizeof(value));
    }
    return count == 2 && entries[1].revents;
}

} // namespace quillorbit
