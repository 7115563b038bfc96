#include "HostMonitors.h"
#include "HostShell.h"
#include "RenderingProbe.h"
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

    // Chosen once per start: on a software GL, drawing without GL costs less.
    RenderingMode rendering = chooseRenderingAtStartUp().mode;
    HostShell shell(monitors, serviceHostsFromEnvironment(g_getenv), instance, rendering);
    if (!shell.createLoginWindow()) {
        // The cause is on standard error already; the program cannot work without the window.
        showInitialisationFailure();
        return 1;
    }
    instance.listen([&shell] { shell.showLoginWindowIfReady(); });
    shell.addTrayIcon();
    gtk_main();
    return shell.exitCode();
}

} // namespace

int main()
{
    // Without a GPU, Mesa's softpipe draws the display windows at under a frame per second in about
    // 900 MB; llvmpipe, its default, is the software renderer that keeps up. Set before any GL is made,
    // and inherited by the web processes.
    if (!g_strcmp0(g_getenv("GALLIUM_DRIVER"), "softpipe"))
        g_setenv("GALLIUM_DRIVER", "llvmpipe", TRUE);
    // llvmpipe starts one rasteriser thread per core in every process that draws (the host and the web
    // process), and each frame waits for the slowest of them: on a busy machine three per process draw
    // more frames for less work. Drivers on a GPU do not read it.
    g_setenv("LP_NUM_THREADS", "3", FALSE);
    // Window placement, keep-above and tool windows need X11.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("quillorbit: cannot open the display\n", stderr);
        return 1;
    }
    // A blinking caret makes WebKit draw the login window and run its display link about 40 times a
    // second for as long as the window shows (the account box keeps the focus, even once hidden);
    // a steady caret costs nothing while idle.
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
    // The monitors are numbered once, before anything else is made.
    MonitorList monitors = monitorListFromDisplay();
    return runClient(monitors);
}
