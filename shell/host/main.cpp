#include "HostMonitors.h"
#include "HostShell.h"
#include "SingleInstance.h"

#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>

using namespace quillorbit;

namespace {

// Everything from the single-instance check to the end of the main loop; answers the exit code.
int runClient(const MonitorList& monitors)
{
    SingleInstance instance;
    switch (instance.acquire()) {
    case SingleInstance::Result::AlreadyRunning:
        // The running instance shows its login window, if its page is there yet.
        instance.askRunningInstanceToShow();
        std::exit(0);
    case SingleInstance::Result::Acquired:
    case SingleInstance::Result::Unprotected:
        break;
    }

    HostShell shell(monitors, serviceHostsFromEnvironment(g_getenv), instance);
    if (!shell.createLoginWindow()) {
        showInitialisationFailure();
        return 0;
    }
    instance.listen([&shell] { shell.showLoginWindowIfReady(); });
    shell.addTrayIcon();
    gtk_main();
    return shell.exitCode();
}

} // namespace

int main()
{
    // Window placement, keep-above and tool windows need X11.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("quillorbit: cannot open the display\n", stderr);
        return 1;
    }
    // The monitors are numbered once, before anything else is made.
    MonitorList monitors = monitorListFromDisplay();
    return runClient(monitors);
}
