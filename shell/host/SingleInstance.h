#pragma once

#include "GObjectPtr.h"

#include <functional>
#include <gio/gio.h>
#include <set>
#include <string>

namespace quillorbit {

// One running instance per user session: an exclusive lock on a file in a folder of the user's alone,
// held for the life of the process. A second instance asks the first, over a Unix socket beside the
// lock, to show its login window.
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

    // Listens for second instances; each request runs showRequested on the main loop. Requests are read
    // without blocking it, and one that is not complete within a second is dropped.
    void listen(std::function<void()> showRequested);

    // Asks the running instance to show its login window; answers whether it got the request.
    bool askRunningInstanceToShow();

    // Gives the lock up, so that a new instance can take it.
    void release();

    static std::string runtimeFolder();

private:
    class Request;

    static gboolean incoming(GSocketService*, GSocketConnection*, GObject*, gpointer self);
    std::string socketPath() const;

    // The folder of the lock and the socket, once it is known to be this user's alone; empty otherwise.
    std::string m_folder;
    int m_lockFd { -1 };
    GObjectPtr<GSocketService> m_service;
    std::function<void()> m_showRequested;
    // The connections whose request is still being read or answered; each removes itself when done.
    std::set<Request*> m_requests;
};

} // namespace quillorbit
