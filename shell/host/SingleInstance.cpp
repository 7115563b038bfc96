#include "SingleInstance.h"

#include "GObjectPtr.h"

#include <cerrno>
#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillorbit {

namespace {

constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kShownAnswer = "ok\n";
// A second instance sends its request at once: a connection that has not sent it (and taken the
// answer) by then is dropped.
constexpr guint kRequestTimeoutMilliseconds = 1000;
// Connections beyond this many, all being read at once, are closed unread.
constexpr size_t kPendingRequestLimit = 8;

// The program's folder in the runtime folder, made when missing. Answers it only when it is a folder
// (not a link) owned by this user that no one else may enter, so that the socket in it is reachable by
// this user's processes alone.
std::string privateFolder()
{
    std::string runtime = SingleInstance::runtimeFolder();
    g_mkdir_with_parents(runtime.c_str(), 0700);
    GCharPtr path(g_build_filename(runtime.c_str(), "quillorbit", nullptr));
    if (mkdir(path.get(), 0700) != 0 && errno != EEXIST)
        return "";
    int fd = open(path.get(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return "";
    struct stat status;
    bool mine = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == getuid()
        && ((status.st_mode & 077) == 0 || fchmod(fd, 0700) == 0);
    close(fd);
    return mine ? path.get() : "";
}

} // namespace

// One connection to the socket: its request is read and answered asynchronously on the main loop, and
// the connection is closed once the request is served, is not ours, or has run out of time. It frees
// itself when done; its owner only cancels it when it goes first.
class SingleInstance::Request {
public:
    static void start(SingleInstance& owner, GSocketConnection* connection)
    {
        auto* request = new Request(owner, connection);
        owner.m_requests.insert(request);
        request->readMore();
    }

    // The listener is going: the request ends at its next step without reaching it.
    void abandon()
    {
        m_owner = nullptr;
        g_cancellable_cancel(m_cancellable.get());
    }

private:
    Request(SingleInstance& owner, GSocketConnection* connection)
        : m_owner(&owner)
        , m_connection(connection)
        , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
    {
        m_timeout = g_timeout_add(kRequestTimeoutMilliseconds, timedOut, this);
    }

    ~Request()
    {
        if (m_timeout)
            g_source_remove(m_timeout);
        g_io_stream_close(G_IO_STREAM(m_connection.get()), nullptr, nullptr);
        if (m_owner)
            m_owner->m_requests.erase(this);
    }

    void readMore()
    {
        g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(m_connection.get())), m_received + m_size,
            kShowRequest.size() - m_size, G_PRIORITY_DEFAULT, m_cancellable.get(), didRead, this);
    }

    static void didRead(GObject* stream, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<Request*>(data);
        // Closed, failed, cancelled or timed out.
        gssize got = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
        if (got <= 0) {
            delete self;
            return;
        }
        self->m_size += got;
        std::string_view received(self->m_received, self->m_size);
        // Anything but the one request is dropped as soon as it differs from it, unanswered.
        if (!kShowRequest.starts_with(received)) {
            delete self;
            return;
        }
        if (received.size() < kShowRequest.size()) {
            self->readMore();
            return;
        }
        if (self->m_owner && self->m_owner->m_showRequested)
            self->m_owner->m_showRequested();
        g_output_stream_write_all_async(g_io_stream_get_output_stream(G_IO_STREAM(self->m_connection.get())),
            kShownAnswer.data(), kShownAnswer.size(), G_PRIORITY_DEFAULT, self->m_cancellable.get(), didAnswer, self);
    }

    static void didAnswer(GObject* stream, GAsyncResult* result, gpointer data)
    {
        g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr);
        delete static_cast<Request*>(data);
    }

    static gboolean timedOut(gpointer data)
    {
        auto* self = static_cast<Request*>(data);
        self->m_timeout = 0;
        // The pending read or write ends cancelled, and the request with it.
        g_cancellable_cancel(self->m_cancellable.get());
        return G_SOURCE_REMOVE;
    }

    SingleInstance* m_owner;
    GObjectPtr<GSocketConnection> m_connection;
    GObjectPtr<GCancellable> m_cancellable;
    guint m_timeout { 0 };
    char m_received[kShowRequest.size()] {};
    size_t m_size { 0 };
};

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
        g_signal_handlers_disconnect_by_data(m_service.get(), this);
        g_socket_service_stop(m_service.get());
        m_service.clear();
    }
    for (Request* request : m_requests)
        request->abandon();
    m_requests.clear();
    release();
}

std::string SingleInstance::socketPath() const
{
    GCharPtr path(g_build_filename(m_folder.c_str(), "Quillorbit.sock", nullptr));
    return path.get();
}

SingleInstance::Result SingleInstance::acquire()
{
    m_folder = privateFolder();
    if (m_folder.empty())
        return Result::Unprotected;
    GCharPtr lockPath(g_build_filename(m_folder.c_str(), "Quillorbit.lock", nullptr));
    m_lockFd = open(lockPath.get(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
    // Without a folder of this user's alone there is no socket that others could not reach.
    if (m_folder.empty())
        return;
    m_showRequested = std::move(showRequested);
    std::string path = socketPath();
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
    // Nothing on the main loop waits for a peer: the request is read as it comes.
    if (self->m_requests.size() < kPendingRequestLimit)
        Request::start(*self, connection);
    else
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
}

bool SingleInstance::askRunningInstanceToShow()
{
    if (m_folder.empty())
        return false;
    auto address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(socketPath().c_str()));
    auto client = GObjectPtr<GSocketClient>::adopt(g_socket_client_new());
    // This process has nothing else to do meanwhile; the wait is bounded all the same.
    g_socket_client_set_timeout(client.get(), 5);
    auto connection = GObjectPtr<GSocketConnection>::adopt(
        g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr));
    if (!connection)
        return false;
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
    if (!g_output_stream_write_all(out, kShowRequest.data(), kShowRequest.size(), nullptr, nullptr, nullptr))
        return false;
    char answer[kShownAnswer.size()];
    gsize got = 0;
    g_input_stream_read_all(g_io_stream_get_input_stream(G_IO_STREAM(connection.get())), answer, sizeof answer, &got, nullptr, nullptr);
    return std::string_view(answer, got) == kShownAnswer;
}

} // namespace quillorbit
