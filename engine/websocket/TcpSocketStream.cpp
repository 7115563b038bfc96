#include "TcpSocketStream.h"

#include "TcpSocketStreamClient.h"
#include "TcpSocketStreamState.h"
#include "TcpStreamWorker.h"

#include <glib.h>
#include <utility>

namespace quillorbit {

RefPtr<TcpSocketStream> TcpSocketStream::create(const WebSocketUrl& url, TcpSocketStreamClient* client)
{
    return adoptRef(new TcpSocketStream(url, client));
}

static gpointer runWorker(gpointer record)
{
    tcpStreamThreadMain(static_cast<TcpSocketStreamState*>(record));
    return nullptr;
}

TcpSocketStream::TcpSocketStream(const WebSocketUrl& url, TcpSocketStreamClient* client)
    : SocketStreamHandleBase(url, client)
{
    GMainContext* context = g_main_context_ref_thread_default();
    m_record = new TcpSocketStreamState(this, context);
    g_main_context_unref(context);

    m_port = url.effectivePort();
    m_record->port = m_port;
    m_record->secure = url.secure;
    m_record->hostName = url.host;
    m_record->setConnectionState(TcpStreamConnectionState::Connecting);

    GError* error = nullptr;
    GThread* thread = g_thread_try_new("TcpSocketStream", runWorker, m_record, &error);
    if (thread) {
        g_thread_unref(thread); // detached: nobody joins the worker
        return;
    }
    // Without a worker the attempt can neither open nor end; the record has no other owner, so it goes now
    // and the stream stays in Connecting until the engine closes it.
    g_error_free(error);
    delete m_record;
    m_record = nullptr;
}

TcpSocketStream::~TcpSocketStream()
{
    releaseRecord();
    setState(State::Closed);
}

bool TcpSocketStream::releaseRecord()
{
    if (!m_record)
        return false;
    auto state = m_record->connectionState();
    bool wasLive = state == TcpStreamConnectionState::Connecting || state == TcpStreamConnectionState::Open;
    m_unwrittenAtRelease = m_record->unwrittenBytes();
    // After this the record is the worker's to free.
    std::exchange(m_record, nullptr)->release();
    return wasLive;
}

int TcpSocketStream::platformSend(const char* data, int length)
{
    g_assert(isMainThread());
    if (!m_record || m_record->connectionState() != TcpStreamConnectionState::Open)
        return 0;
    m_record->appendChunk(data, length);
    return length;
}

size_t TcpSocketStream::platformBufferedAmount() const
{
    return m_record ? m_record->unwrittenBytes() : m_unwrittenAtRelease;
}

void TcpSocketStream::platformClose()
{
    g_assert(isMainThread());
    if (!m_record)
        return;
    bool wasLive = releaseRecord();
    setState(State::Closed);
    if (wasLive && client())
        client()->didCloseSocketStream(*this);
}

void dispatchTcpStreamEvent(TcpSocketStreamState* record, const TcpStreamEvent& event)
{
    auto state = record->connectionState();
    // After the client's call the handle is not touched until the state has been read again: the client may
    // release it. The record stays until the dispatch has ended.
    switch (event.kind) {
    case TcpStreamEventKind::Open:
        if (state != TcpStreamConnectionState::Connecting)
            return;
        record->setConnectionState(TcpStreamConnectionState::Open);
        record->owner->setState(SocketStreamHandleBase::State::Open);
        if (auto* client = record->owner->client())
            client->didOpenSocketStream(*record->owner);
        return;
    case TcpStreamEventKind::Data:
        if (state != TcpStreamConnectionState::Open)
            return;
        if (auto* client = record->owner->client())
            client->didReceiveSocketStreamData(*record->owner, event.data, event.length);
        return;
    case TcpStreamEventKind::Closed:
        if (state != TcpStreamConnectionState::Connecting && state != TcpStreamConnectionState::Open)
            return;
        record->setConnectionState(TcpStreamConnectionState::Closed);
        record->owner->setState(SocketStreamHandleBase::State::Closed);
        if (auto* client = record->owner->client())
            client->didCloseSocketStream(*record->owner);
        return;
    }
}

bool dispatchTcpStreamEvents(TcpSocketStreamState* record)
{
    g_assert(g_main_context_is_owner(record->mainContext));
    for (auto& event : record->takeEvents())
        dispatchTcpStreamEvent(record, event);
    // Events queued meanwhile wait for the next iteration of the main loop, so that other sources run.
    return !record->finishDispatchIfIdle();
}

} // namespace quillorbit
