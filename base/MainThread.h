#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <thread>

namespace quillorbit {

// The thread an object belongs to: the one that made it, which for everything of the engine and the
// shell is the main thread (the one that iterates the main context). An object that must be used there
// alone keeps one of these and asserts with it at each entry.
class MainThread {
public:
    bool isCurrent() const { return std::this_thread::get_id() == m_thread; }

private:
    std::thread::id m_thread { std::this_thread::get_id() };
};

// Aborts with the caller's place when called off the object's thread, in every build.
inline void assertMainThread(const MainThread& owner, std::source_location where = std::source_location::current())
{
    if (owner.isCurrent())
        return;
    std::fprintf(stderr, "%s:%u: %s: called off the main thread\n", where.file_name(), static_cast<unsigned>(where.line()), where.function_name());
    std::abort();
}

// Aborts with the caller's place when called on the object's thread: for the functions that only a
// worker may call.
inline void assertWorkerThread(const MainThread& owner, std::source_location where = std::source_location::current())
{
    if (!owner.isCurrent())
        return;
    std::fprintf(stderr, "%s:%u: %s: called on the main thread\n", where.file_name(), static_cast<unsigned>(where.line()), where.function_name());
    std::abort();
}

} // namespace quillorbit
