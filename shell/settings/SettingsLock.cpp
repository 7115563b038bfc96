#include "SettingsLock.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace quillorbit {

namespace {

// A blocking wait for the lock on a thread of its own, so that the kernel queues it behind the holder
// (a caller polling with LOCK_NB would rarely find a busy writer's lock free); the caller waits for it
// with a time-out. A wait the caller gave up on closes the file once it has the lock, which lets it go.
struct LockWait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished { false };
    bool locked { false };
    bool abandoned { false };
};

bool waitForLock(int fd, std::chrono::milliseconds within)
{
    auto wait = std::make_shared<LockWait>();
    std::thread([wait, fd] {
        int result;
        do
            result = flock(fd, LOCK_EX);
        while (result != 0 && errno == EINTR);
        std::lock_guard lock(wait->mutex);
        if (wait->abandoned) {
            close(fd);
            return;
        }
        wait->finished = true;
        wait->locked = result == 0;
        wait->done.notify_one();
    }).detach();
    std::unique_lock lock(wait->mutex);
    if (!wait->done.wait_for(lock, within, [&] { return wait->finished; })) {
        // The file is the thread's to close now.
        wait->abandoned = true;
        return false;
    }
    if (!wait->locked)
        close(fd);
    return wait->locked;
}

} // namespace

std::optional<SettingsLock> SettingsLock::acquire(const std::string& path, std::chrono::milliseconds within)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return SettingsLock(fd);
    if (errno != EWOULDBLOCK) {
        close(fd);
        return std::nullopt;
    }
    if (!waitForLock(fd, within))
        return std::nullopt;
    return SettingsLock(fd);
}

SettingsLock::~SettingsLock()
{
    if (m_fd >= 0)
        close(m_fd);
}

} // namespace quillorbit
