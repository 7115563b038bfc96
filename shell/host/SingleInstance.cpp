#include "SingleInstance.h"

#include "GObjectPtr.h"

#include <cerrno>
#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillorbit {

namespace {

constexpr char kShowRequest[] = "show\n";

std::string pathInRuntimeFolder(const char* name)
{
    GCharPtr path(g_build_filename(SingleInstance::runtimeFolder().c_str(), name, nullptr));
    return path.get();
}

} // namespace

std::string SingleInstance::runtimeFolder()
{
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime && g_path_is_absolute(runtime) && g_file_test(runtime, G_FILE_TEST_IS_DIR))
        return runtime;
    return g_get_user_cache_dir();
}

SingleInstance::~SingleInstance()
{
    if (m_service) {
        g_socket_service_stop(m_service.get());
        m_service.clear();
    }
    release();
}

SingleInstance::Result SingleInstance::acquire()
{
    g_mkdir_with_parents(runtimeFolder().c_str(), 0700);
    m_lockFd = open(pathInRuntimeFolder("Quillorbit.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0)
        return Result::Unprotected;
    if (flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return Result::Acquired;
    bool held = errno == EWOULDBLOCK;
    close(m_lockFd);
    m_lockFd = -1;
    return held ? Result::AlreadyRunning : Result::Unprotected;
}

void SingleInstance::release()
{
    if (m_lockFd >= 0) {
        close(m_lockFd);
        m_lockFd = -1;
    }
}

void SingleInstance::listen(std::function<void()> showRequested)
{
    m_showRequested = std::move(showRequested);
    std::string path = pathInRuntimeFolder("Quillorbit.sock");
    // We hold the lock, so a socket file left there belongs to an instance that has ended.
    g_unlink(path.c_str());
    auto address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(path.c_str()));
    m_service = GObjectPtr<GSocketService>::adopt(g_socket_service_new());
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(m_service.get()), address.get(), G_SOCKET_TYPE_STREAM,
            G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr)) {
        m_service.clear();
        return;
    }
    g_signal_connect(m_service.get(), "incoming", G_CALLBACK(incoming), this);
    g_socket_service_start(m_service.get());
}

gboolean SingleInstance::incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data)
{
    auto* self = static_cast<SingleInstance*>(data);
    // Only a process of the same user can reach the socket in the user's runtime folder; still, take
    // nothing from it but the one request.
    char request[sizeof kShowRequest] = {};
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    gsize got = 0;
    g_input_stream_read_all(in, request, sizeof kShowRequest - 1, &got, nullptr, nullptr);
    if (got == sizeof kShowRequest - 1 && std::string_view(request) == kShowRequest && self->m_showRequested)
        self->m_showRequested();
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    g_output_stream_write_all(out, "ok\n", 3, nullptr, nullptr, nullptr);
    return TRUE;
}

bool SingleInstance::askRunningInstanceToShow()
{
    auto address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(pathInRuntimeFolder("Quillorbit.sock").c_str()));
    auto client = GObjectPtr<GSocketClient>::adopt(g_socket_client_new());
    g_socket_client_set_timeout(client.get(), 5);
    auto connection = GObjectPtr<GSocketConnection>::adopt(
        g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr));
    if (!connection)
        return false;
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
    if (!g_output_stream_write_all(out, kShowRequest, sizeof kShowRequest - 1, nullptr, nullptr, nullptr))
        return false;
    char answer[3];
    gsize got = 0;
    g_input_stream_read_all(g_io_stream_get_input_stream(G_IO_STREAM(connection.get())), answer, sizeof answer, &got, nullptr, nullptr);
    return got == sizeof answer;
}

} // namespace quillorbit
