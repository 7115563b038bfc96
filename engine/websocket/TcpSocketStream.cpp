#include "TcpSocketStream.h"

#include "SocketOperations.h"
#include "TcpSocketStreamClient.h"
#include "TcpSocketStreamState.h"
#include "TcpStreamWorker.h"

#include <glib.h>

namespace quillorbit {

RefPtr<TcpSocketStream> TcpSocketStream::create(const WebSocketUrl& url, TcpSocketStreamClient* client)
{
    return adoptRef(new TcpSocketStream(url, client));
}

uint32_t TcpSocketStream::resolveHost(const WebSocketUrl& url)
{
    return resolveIPv4Address(url.host);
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

    // The lookup blocks the main thread while it runs.
    m_address = resolveHost(url);
    m_port = url.effectivePort();
    m_record->address = m_address;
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
    // Wake the worker first: after Released the record is the worker's to free.
    m_record->wakeWorker();
    m_record->setConnectionState(TcpStreamConnectionState::Released);
    m_record = nullptr;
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

void dispatchTcpStreamEvent(TcpSocketStreamState* record)
{
    g_assert(g_main_context_is_owner(record->mainContext));
    auto state = record->connectionState();
    // After the client's call neither the handle nor the record is touched: the client may release both.
    switch (record->eventKind) {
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
            client->didReceiveSocketStreamData(*record->owner, record->receiveBuffer, record->receiveLength);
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

} // namespace quillorbit
