#pragma once

#include "GObjectPtr.h"
#include "HostWindow.h"
#include "ProcessProtocol.h"
#include "RenderingPolicy.h"
#include "SingleInstance.h"
#include "TrayIcon.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

namespace quillorbit {

// The program's half of the shell: its web windows, which the script side asks for by handle, the
// notification icon, and the end of the program with the login window.
class HostShell {
public:
    HostShell(MonitorList, ServiceHosts, SingleInstance&, RenderingMode = RenderingMode::Accelerated);
    ~HostShell();
    HostShell(const HostShell&) = delete;
    HostShell& operator=(const HostShell&) = delete;

    // Makes the web context and the login window with its page; false when the window cannot be made.
    bool createLoginWindow();
    void addTrayIcon();

    const MonitorList& monitors() const { return m_monitors; }
    WebKitWebContext* webContext() const { return m_context.get(); }
    WebKitSettings* settingsFor(protocol::WindowKind) const;

    // Runs a message from the script side; false for a message this shell does not know.
    bool handleMessage(HostWindow& from, WebKitUserMessage*);
    // A window destroyed by a close request (not by the shell itself).
    void windowDestroyed(uint32_t handle);

    // Shows the login window if it carries the login page's title (a second instance's request).
    void showLoginWindowIfReady();
    void showLoginWindow();
    void relogin();
    void quit();
    // The web process ended under the windows: the program starts again once, keeping its settings; a
    // second end within a minute of that start shows the start-up failure box and ends the program.
    void webProcessTerminated(WebKitWebProcessTerminationReason);
    // The program's exit code once the main loop has ended.
    int exitCode() const { return m_exitCode; }

    static std::string executablePath();

private:
    struct MessageHandler {
        const char* name;
        void (HostShell::*run)(GVariant*);
    };
    static const MessageHandler s_handlers[];

    void createWindow(GVariant*);
    void loadHtml(GVariant*);
    void loadUri(GVariant*);
    void showWindow(GVariant*);
    void moveToScreen(GVariant*);
    void destroyWindow(GVariant*);
    void beginDrag(GVariant*);
    void openBrowser(GVariant*);
    void storeCookies(GVariant*);

    HostWindow* window(uint32_t handle) const;
    HostWindow* loginWindow() const { return window(protocol::kLoginWindowHandle); }
    HostWindow& addWindow(uint32_t handle, protocol::WindowKind, const ScreenRect&);
    void endProgram();
    void recoverFromWebProcessEnd();
    void relaunchIfRequested();
    static void initializeWebExtensions(WebKitWebContext*, gpointer self);

    MonitorList m_monitors;
    ServiceHosts m_hosts;
    SingleInstance& m_instance;
    std::string m_executablePath;
    std::string m_extensionFolder;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitSettings> m_builtInPageSettings;
    GObjectPtr<WebKitSettings> m_displayPageSettings;
    std::map<uint32_t, std::unique_ptr<HostWindow>> m_windows;
    std::unique_ptr<TrayIcon> m_trayIcon;
    bool m_relaunchRequested { false };
    bool m_relaunchAfterCrash { false };
    bool m_ending { false };
    bool m_webProcessEnded { false };
    WebKitWebProcessTerminationReason m_terminationReason { WEBKIT_WEB_PROCESS_CRASHED };
    guint m_recoverySource { 0 };
    // When this instance was started after a web process ended (monotonic, µs); 0 for a normal start.
    gint64 m_recoveredAt { 0 };
    // What showed when the web process ended, handed to the next instance: the screens that were on
    // ("0,1"), and whether the login window was hidden.
    std::string m_openScreens;
    bool m_loginHidden { false };
    // A start after the end of the web process: the screens to turn on again (nullopt: none known),
    // and whether the login window stays hidden when its page first shows it.
    std::optional<std::string> m_screensToReopen;
    bool m_keepLoginHidden { false };
    int m_exitCode { 0 };
};

// The message box of a web window that cannot be made; the program then ends.
void showInitialisationFailure();

// A message of the web process that does not decode is dropped, with a line that says so.
void reportUndecodable(const char* name, GVariant* payload);

} // namespace quillorbit
