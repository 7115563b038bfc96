#pragma once

#include "GObjectPtr.h"

#include <functional>
#include <gio/gio.h>
#include <string>

namespace quillorbit {

// One running instance per user session: an exclusive lock on a file in the runtime folder, held for
// the life of the process. A second instance asks the first, over a Unix socket beside the lock, to show
// its login window.
class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    enum class Result { Acquired, AlreadyRunning, Unprotected };
    // Takes the lock. When it cannot be made for another reason than a running instance, start-up goes on
    // without protection.
    Result acquire();

    // Listens for second instances; each request runs showRequested on the main loop.
    void listen(std::function<void()> showRequested);

    // Asks the running instance to show its login window; answers whether it got the request.
    bool askRunningInstanceToShow();

    // Gives the lock up, so that a new instance can take it.
    void release();

    static std::string runtimeFolder();

private:
    static gboolean incoming(GSocketService*, GSocketConnection*, GObject*, gpointer self);

    int m_lockFd { -1 };
    GObjectPtr<GSocketService> m_service;
    std::function<void()> m_showRequested;
};

} // namespace quillorbit
