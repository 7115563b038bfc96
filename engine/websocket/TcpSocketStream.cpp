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

    m_port = url.effectivePort();
    m_record->port = m_port;
    m_record->secure = url.secure;
    m_record->hostName = url.host;
    m_record->setConnectionState(TcpStreamConnectionState::Connecting);

    GError* error = nullptr;
    GThread* thread = g_thread_try_new("TcpSocketStream", runWorker, m_record, &error);
    if (thread) {
        g_thread_unref(thread); // detached: nobody joins the worker
        g_main_context_unref(context);
        return;
    }
    // Without a worker the attempt can neither open nor end, and the record has no other owner: it goes
    // now, and the attempt fails as a connection that was never made does, from the main loop, since the
    // creator does not hold the stream yet.
    m_failureReason = std::string("its worker thread could not be started: ") + (error ? error->message : "no cause given");
    g_clear_error(&error);
    delete m_record;
    m_record = nullptr;
    m_failureUnreported = true;
    ref();
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, [](gpointer stream) -> gboolean {
        static_cast<TcpSocketStream*>(stream)->reportStartFailure();
        return G_SOURCE_REMOVE;
    }, this, [](gpointer stream) { static_cast<TcpSocketStream*>(stream)->deref(); });
    g_source_attach(source, context);
    g_source_unref(source);
    g_main_context_unref(context);
}

void TcpSocketStream::reportStartFailure()
{
    if (!std::exchange(m_failureUnreported, false))
        return;
    setState(State::Closed);
    if (client())
        client()->didCloseSocketStream(*this);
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
    assertMainThread(m_mainThread);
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
    assertMainThread(m_mainThread);
    if (!m_record) {
        reportStartFailure();
        return;
    }
    bool wasLive = releaseRecord();
    setState(State::Closed);
    if (wasLive && client())
        client()->didCloseSocketStream(*this);
}

void dispatchTcpStreamEvent(TcpSocketStreamState* record, const TcpStreamEvent& event)
{
    auto state = record->connectionState();
    // The client may release the handle, and be freed itself, during its call: the handle is kept until
    // the call has returned, and the next event reads the state again. The record stays until the
    // dispatch has ended.
    switch (event.kind) {
    case TcpStreamEventKind::Open: {
        if (state != TcpStreamConnectionState::Connecting)
            return;
        RefPtr<TcpSocketStream> owner(record->owner);
        record->setConnectionState(TcpStreamConnectionState::Open);
        owner->setState(SocketStreamHandleBase::State::Open);
        if (auto* client = owner->client())
            client->didOpenSocketStream(*owner);
        return;
    }
    case TcpStreamEventKind::Data: {
        if (state != TcpStreamConnectionState::Open)
            return;
        RefPtr<TcpSocketStream> owner(record->owner);
        if (auto* client = owner->client())
            client->didReceiveSocketStreamData(*owner, event.data, event.length);
        return;
    }
    case TcpStreamEventKind::Closed: {
        if (state != TcpStreamConnectionState::Connecting && state != TcpStreamConnectionState::Open)
            return;
        RefPtr<TcpSocketStream> owner(record->owner);
        record->setConnectionState(TcpStreamConnectionState::Closed);
        owner->setState(SocketStreamHandleBase::State::Closed);
        if (auto* client = owner->client())
            client->didCloseSocketStream(*owner);
        return;
    }
    }
}

bool dispatchTcpStreamEvents(TcpSocketStreamState* record)
{
    assertMainThread(record->mainThread);
    for (auto& event : record->takeEvents())
        dispatchTcpStreamEvent(record, event);
    // Events queued meanwhile wait for the next iteration of the main loop, so that other sources run.
    return !record->finishDispatchIfIdle();
}

} // namespace quillorbit
