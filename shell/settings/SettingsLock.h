#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace quillorbit {

// An exclusive lock on a file, held by the processes that change the settings (the program and its web
// process), so that each reads, changes and replaces the key file in turn. Released when destroyed.
class SettingsLock {
public:
    // Takes the lock, waiting at most within for a holder to let go; none when the file cannot be
    // opened or the lock is not free in time.
    static std::optional<SettingsLock> acquire(const std::string& path, std::chrono::milliseconds within);

    SettingsLock(SettingsLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) { }
    SettingsLock& operator=(SettingsLock&&) = delete;
    SettingsLock(const SettingsLock&) = delete;
    ~SettingsLock();

private:
    explicit SettingsLock(int fd) : m_fd(fd) { }

    int m_fd;
};

} // namespace quillorbit
