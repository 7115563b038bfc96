#pragma once

#include <mutex>

namespace quillorbit {

// Holds a mutex for its scope; knows whether it still holds it, so that an early unlock() is not repeated.
class GuardedMutexLocker {
public:
    explicit GuardedMutexLocker(std::mutex& mutex)
        : m_mutex(mutex)
    {
        m_mutex.lock();
        m_held = true;
    }
    ~GuardedMutexLocker() { unlock(); }

    GuardedMutexLocker(const GuardedMutexLocker&) = delete;
    GuardedMutexLocker& operator=(const GuardedMutexLocker&) = delete;

    bool isHeld() const { return m_held; }
    void unlock()
    {
        if (!m_held)
            return;
        m_held = false;
        m_mutex.unlock();
    }

private:
    std::mutex& m_mutex;
    bool m_held { false };
};

} // namespace quillorbit
