#include "HostShell.h"

#include "CookieManagerDomain.h"
#include "ErrorLine.h"
#include "GObjectPtr.h"
#include "HtmlResource.h"
#include "ImageScheme.h"
#include "PageAttributes.h"
#include "SettingsStore.h"
#include "WebProcessRecovery.h"

#include <cstdio>
#include <glib/gstdio.h>
#include <string>
#include <utility>
#include <vector>

namespace quillorbit {

namespace {

constexpr char kExtensionName[] = "libquillorbit-script.so";
// The built-in pages live under a file: address, so that WebKit lets them read the service's answers.
constexpr char kBuiltInPageBase[] = "file:///";
constexpr char kLoginPageTitle[] = "Quillorbit-登录";
// The monotonic time at which an instance was started again after its web process ended.
constexpr char kRecoveredAtVariable[] = "QUILLORBIT_RECOVERED_AT";
// With it, the screens that were on then ("0,1", possibly empty), and "1" when the login window was hidden.
constexpr char kRecoveredScreensVariable[] = "QUILLORBIT_RECOVERED_SCREENS";
constexpr char kRecoveredLoginHiddenVariable[] = "QUILLORBIT_RECOVERED_LOGIN_HIDDEN";

std::string folderOf(const std::string& path)
{
    GCharPtr folder(g_path_get_dirname(path.c_str()));
    return folder.get();
}

bool hasExtension(const std::string& folder)
{
    GCharPtr path(g_build_filename(folder.c_str(), kExtensionName, nullptr));
    return g_file_test(path.get(), G_FILE_TEST_IS_REGULAR);
}

// Where the web process extension may be, in order: beside the program, then (installed) in the library
// folder of the program's own prefix, wherever that is.
std::vector<std::string> extensionFolders(const std::string& executablePath)
{
    std::string besideProgram = folderOf(executablePath);
    GCharPtr installed(g_build_filename(besideProgram.c_str(), QUILLORBIT_EXTENSION_DIR, nullptr));
    return { besideProgram, installed.get() };
}

template<typename Decoder>
auto decoded(const char* name, GVariant* payload, Decoder decode)
{
    auto message = decode(payload);
    if (!message)
        reportUndecodable(name, payload);
    return message;
}

std::string userFolder(const char* base, const char* name)
{
    GCharPtr path(g_build_filename(base, "quillorbit", name, nullptr));
    return path.get();
}

// The page names the service's web host in its main element, and after the end of the web process the
// screens to turn on again once logged in.
std::string loginPageText(const ServiceHosts& hosts, const std::optional<std::string>& screensToReopen)
{
    std::optional<std::string> screens;
    if (screensToReopen && isScreenList(*screensToReopen))
        screens = *screensToReopen;
    return fillPageAttributes(HtmlResource::bytes(HtmlResourceId::LoginPage).value_or(""),
        { { "data-domain", hosts.web }, { "data-screens", screens } });
}

} // namespace

const HostShell::MessageHandler HostShell::s_handlers[] = {
    { protocol::kCreateWindow, &HostShell::createWindow },
    { protocol::kLoadHtml, &HostShell::loadHtml },
    { protocol::kLoadUri, &HostShell::loadUri },
    { protocol::kShowWindow, &HostShell::showWindow },
    { protocol::kMoveToScreen, &HostShell::moveToScreen },
    { protocol::kDestroyWindow, &HostShell::destroyWindow },
    { protocol::kBeginDrag, &HostShell::beginDrag },
    { protocol::kOpenBrowser, &HostShell::openBrowser },
    { protocol::kStoreCookies, &HostShell::storeCookies },
};

std::string HostShell::executablePath()
{
    GCharPtr path(g_file_read_link("/proc/self/exe", nullptr));
    return path ? path.get() : "";
}

HostShell::HostShell(MonitorList monitors, ServiceHosts hosts, SingleInstance& instance, RenderingMode rendering)
    : m_monitors(std::move(monitors))
    , m_hosts(std::move(hosts))
    , m_instance(instance)
    , m_executablePath(executablePath())
{
    // Set by the instance that started this one after its web process ended; not passed on further.
    if (const char* recovered = g_getenv(kRecoveredAtVariable)) {
        m_recoveredAt = g_ascii_strtoll(recovered, nullptr, 10);
        g_unsetenv(kRecoveredAtVariable);
        if (const char* screens = g_getenv(kRecoveredScreensVariable))
            m_screensToReopen = screens;
        // Hidden stays hidden only when the stored login brings the screens back without the window.
        m_keepLoginHidden = !g_strcmp0(g_getenv(kRecoveredLoginHiddenVariable), "1") && readSettingText(u"auto") == u"on";
    }
    g_unsetenv(kRecoveredScreensVariable);
    g_unsetenv(kRecoveredLoginHiddenVariable);
    for (auto& folder : extensionFolders(m_executablePath)) {
        if (hasExtension(folder)) {
            m_extensionFolder = folder;
            break;
        }
    }

    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", userFolder(g_get_user_data_dir(), "websitedata").c_str(),
        "base-cache-directory", userFolder(g_get_user_cache_dir(), "websitedata").c_str(), nullptr));
    // What a burst of comments leaves behind (layers, glyphs, the script heap) is given back once the
    // web process passes half of this; it is never killed for it.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, 400);
    // The conservative threshold must stay below the strict one, which is checked as each is set.
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(memory, 0);
    m_context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT,
        "website-data-manager", manager.get(), "memory-pressure-settings", memory, nullptr)));
    webkit_memory_pressure_settings_free(memory);
    manager.clear();
    g_signal_connect(m_context.get(), "initialize-web-extensions", G_CALLBACK(initializeWebExtensions), this);
    // DDS and TGA images, which WebKit cannot decode, come to the pages through the program.
    ImageScheme::registerOn(m_context.get(), userFolder(g_get_user_cache_dir(), "images"));

    m_builtInPageSettings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new_with_settings(
        "allow-file-access-from-file-urls", TRUE,
        "allow-universal-access-from-file-urls", TRUE,
        "javascript-can-open-windows-automatically", TRUE, nullptr));
    m_displayPageSettings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new_with_settings(
        "javascript-can-open-windows-automatically", TRUE, nullptr));
    // Without GL the views paint on the CPU and hand over whole frames; with it, WebKit's own default.
    if (rendering == RenderingMode::WithoutGl) {
        webkit_settings_set_hardware_acceleration_policy(m_builtInPageSettings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_hardware_acceleration_policy(m_displayPageSettings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

HostShell::~HostShell()
{
    m_ending = true;
    if (m_recoverySource)
        g_source_remove(m_recoverySource);
    m_trayIcon.reset();
    m_windows.clear();
    m_builtInPageSettings.clear();
    m_displayPageSettings.clear();
    m_context.clear();
}

void HostShell::initializeWebExtensions(WebKitWebContext* context, gpointer data)
{
    auto* self = static_cast<HostShell*>(data);
    webkit_web_context_set_web_extensions_directory(context, self->m_extensionFolder.c_str());
    // The web process may start as the login view is made, before that view can be named to it.
    HostWindow* login = self->loginWindow();
    uint64_t loginPageId = login ? webkit_web_view_get_page_id(login->view()) : 0;
    webkit_web_context_set_web_extensions_initialization_user_data(context,
        protocol::encode(protocol::ExtensionInit { self->m_monitors, self->m_hosts, loginPageId }));
}

WebKitSettings* HostShell::settingsFor(protocol::WindowKind kind) const
{
    // Only the built-in pages get the file-address exemption; the service's display page keeps the
    // standard cross-origin rules.
    return kind == protocol::WindowKind::Display ? m_displayPageSettings.get() : m_builtInPageSettings.get();
}

HostWindow* HostShell::window(uint32_t handle) const
{
    auto it = m_windows.find(handle);
    return it == m_windows.end() ? nullptr : it->second.get();
}

HostWindow& HostShell::addWindow(uint32_t handle, protocol::WindowKind kind, const ScreenRect& rect)
{
    HostWindow* related = loginWindow();
    auto created = std::make_unique<HostWindow>(*this, handle, kind, rect, related ? related->view() : nullptr);
    HostWindow& window = *created;
    m_windows[handle] = std::move(created);
    // The extension learns the page's window before anything is loaded into the view: this goes over
    // the web process's one connection ahead of the load, so it arrives before the page's first
    // document is made.
    webkit_web_context_send_message_to_all_extensions(m_context.get(),
        webkit_user_message_new(protocol::kPageKind, protocol::encode(protocol::PageKind { handle, kind, webkit_web_view_get_page_id(window.view()) })));
    return window;
}

bool HostShell::createLoginWindow()
{
    // Without the web process extension no page gets its script object: the window cannot work.
    if (m_extensionFolder.empty()) {
        std::string looked;
        for (auto& folder : extensionFolders(m_executablePath))
            looked += (looked.empty() ? "" : " nor in ") + folder;
        reportError("the web process extension is missing", std::string(kExtensionName) + " is neither in " + looked);
        return false;
    }
    HostWindow& login = addWindow(protocol::kLoginWindowHandle, protocol::WindowKind::Login, kLoginWindowRect);
    login.loadHtml(loginPageText(m_hosts, m_screensToReopen), kBuiltInPageBase);
    return true;
}

void HostShell::addTrayIcon()
{
    m_trayIcon = std::make_unique<TrayIcon>(TrayIcon::Actions {
        [this] { showLoginWindow(); },
        [this] { relogin(); },
        [this] { quit(); },
    });
}

bool HostShell::handleMessage(HostWindow&, WebKitUserMessage* message)
{
    const char* name = webkit_user_message_get_name(message);
    for (auto& handler : s_handlers) {
        if (g_strcmp0(name, handler.name) == 0) {
            (this->*handler.run)(webkit_user_message_get_parameters(message));
            return TRUE;
        }
    }
    reportError("a message of the web process is not known", name ? name : "");
    return FALSE;
}

void HostShell::createWindow(GVariant* payload)
{
    auto m = decoded(protocol::kCreateWindow, payload, protocol::decodeCreateWindow);
    // The login window is made once, by the program itself.
    if (!m || m->handle == protocol::kLoginWindowHandle || window(m->handle))
        return;
    addWindow(m->handle, m->kind, m->rect);
}

void HostShell::loadHtml(GVariant* payload)
{
    if (auto m = decoded(protocol::kLoadHtml, payload, protocol::decodeLoadHtml); m && window(m->handle))
        window(m->handle)->loadHtml(m->html, m->baseUri.empty() ? kBuiltInPageBase : m->baseUri);
}

void HostShell::loadUri(GVariant* payload)
{
    if (auto m = decoded(protocol::kLoadUri, payload, protocol::decodeLoadUri); m && window(m->handle))
        window(m->handle)->loadUri(m->uri);
}

void HostShell::showWindow(GVariant* payload)
{
    auto m = decoded(protocol::kShowWindow, payload, protocol::decodeShowWindow);
    if (!m || !window(m->handle))
        return;
    // After the end of the web process, the login page's first show leaves a window that was hidden so.
    if (m->handle == protocol::kLoginWindowHandle && m->show && std::exchange(m_keepLoginHidden, false))
        return;
    window(m->handle)->show(m->show);
}

void HostShell::moveToScreen(GVariant* payload)
{
    if (auto m = decoded(protocol::kMoveToScreen, payload, protocol::decodeMoveToScreen); m && window(m->handle))
        window(m->handle)->moveToScreen(m->screen);
}

void HostShell::destroyWindow(GVariant* payload)
{
    auto m = decoded(protocol::kDestroyWindow, payload, protocol::decodeDestroyWindow);
    if (!m || !window(m->handle))
        return;
    if (m->handle == protocol::kLoginWindowHandle) {
        // The login window's end is the program's end.
        loginWindow()->requestClose();
        return;
    }
    m_windows.erase(m->handle);
}

void HostShell::beginDrag(GVariant* payload)
{
    if (auto m = decoded(protocol::kBeginDrag, payload, protocol::decodeBeginDrag); m && window(m->handle))
        window(m->handle)->beginDrag();
}

void HostShell::openBrowser(GVariant* payload)
{
    auto m = decoded(protocol::kOpenBrowser, payload, protocol::decodeOpenBrowser);
    if (!m)
        return;
    // The address stays out of the line: a page's address may carry a token.
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(m->uri.c_str(), nullptr, &error)) {
        reportError("the browser could not be started", error ? error->message : "no cause given");
        g_clear_error(&error);
    }
}

void HostShell::storeCookies(GVariant* payload)
{
    if (!payload || !g_variant_is_of_type(payload, G_VARIANT_TYPE(protocol::kStoreCookiesType))) {
        reportUndecodable(protocol::kStoreCookies, payload);
        return;
    }
    WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(m_context.get()));
    for (auto& stored : protocol::decodeStoreCookies(payload)) {
        std::string domain = cookieManagerDomain(stored.domain, stored.hostOnly);
        SoupCookie* cookie = soup_cookie_new(stored.name.c_str(), stored.value.c_str(), domain.c_str(), stored.path.c_str(), -1);
        soup_cookie_set_secure(cookie, stored.secure);
        soup_cookie_set_http_only(cookie, stored.httpOnly);
        if (stored.expires > 0) {
            GDateTime* expires = g_date_time_new_from_unix_utc(stored.expires);
            soup_cookie_set_expires(cookie, expires);
            g_date_time_unref(expires);
        }
        webkit_cookie_manager_add_cookie(manager, cookie, nullptr, nullptr, nullptr);
        soup_cookie_free(cookie);
    }
}

void HostShell::windowDestroyed(uint32_t handle)
{
    auto it = m_windows.find(handle);
    if (it == m_windows.end())
        return;
    std::unique_ptr<HostWindow> gone = std::move(it->second);
    m_windows.erase(it);
    if (handle == protocol::kLoginWindowHandle) {
        endProgram();
        return;
    }
    if (!m_ending)
        webkit_web_context_send_message_to_all_extensions(m_context.get(),
            webkit_user_message_new(protocol::kWindowDestroyed, protocol::encode(protocol::WindowDestroyed { handle })));
}

void HostShell::showLoginWindow()
{
    if (HostWindow* login = loginWindow())
        login->present();
}

void HostShell::showLoginWindowIfReady()
{
    HostWindow* login = loginWindow();
    if (login && login->title() == kLoginPageTitle)
        login->present();
}

void HostShell::relogin()
{
    writeSetting(u"auto", u"off");
    m_relaunchRequested = true;
    quit();
}

void HostShell::quit()
{
    if (HostWindow* login = loginWindow())
        login->requestClose();
}

void HostShell::endProgram()
{
    if (m_ending)
        return;
    m_ending = true;
    if (m_trayIcon)
        m_trayIcon->remove();
    relaunchIfRequested();
    gtk_main_quit();
}

void HostShell::relaunchIfRequested()
{
    if (!m_relaunchRequested || m_executablePath.empty())
        return;
    // The new instance must find the lock free.
    m_instance.release();
    char* argv[] = { const_cast<char*>(m_executablePath.c_str()), nullptr };
    GStrv environment = g_get_environ();
    if (m_relaunchAfterCrash) {
        environment = g_environ_setenv(environment, kRecoveredAtVariable, std::to_string(g_get_monotonic_time()).c_str(), TRUE);
        environment = g_environ_setenv(environment, kRecoveredScreensVariable, m_openScreens.c_str(), TRUE);
        environment = g_environ_setenv(environment, kRecoveredLoginHiddenVariable, m_loginHidden ? "1" : "0", TRUE);
    }
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, environment, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        reportError("the program could not be started again", error ? error->message : "no cause given");
        g_clear_error(&error);
    }
    g_strfreev(environment);
    m_relaunchRequested = false;
}

void HostShell::webProcessTerminated(WebKitWebProcessTerminationReason reason)
{
    // Every view of the one web process reports the same end.
    if (m_ending || m_webProcessEnded)
        return;
    m_webProcessEnded = true;
    // What shows now comes back in the next instance: the display windows on, in screen order.
    std::vector<int32_t> screens;
    for (auto& [handle, window] : m_windows) {
        if (window->kind() == protocol::WindowKind::Display && window->visible() && window->screen() >= 0)
            screens.push_back(window->screen());
    }
    m_openScreens = screenListText(std::move(screens));
    HostWindow* login = loginWindow();
    m_loginHidden = login && !login->visible();
    // WebKit goes on with the views after the signal: they are destroyed from the main loop, not in it.
    m_terminationReason = reason;
    m_recoverySource = g_idle_add_full(G_PRIORITY_HIGH, [](gpointer self) -> gboolean {
        static_cast<HostShell*>(self)->m_recoverySource = 0;
        static_cast<HostShell*>(self)->recoverFromWebProcessEnd();
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void HostShell::recoverFromWebProcessEnd()
{
    if (m_ending)
        return;
    WebKitWebProcessTerminationReason reason = m_terminationReason;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
        : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? "the program ended it"
        : "it crashed or was killed";
    bool again = endedTooSoonAfterRecovery(m_recoveredAt, g_get_monotonic_time());
    std::fprintf(stderr, "quillorbit: the web process ended: %s; %s\n", why,
        again ? "it ended again within a minute of the last restart, so the program stops" : "starting again");
    std::fflush(stderr);
    if (again) {
        // A crash that comes back at once must not loop: the user is told, and the program ends.
        m_exitCode = 1;
        showInitialisationFailure();
        quit();
        return;
    }
    // As a new login does, but the stored settings stay: an automatic login brings the comments back.
    m_relaunchRequested = true;
    m_relaunchAfterCrash = true;
    quit();
}

void reportUndecodable(const char* name, GVariant* payload)
{
    reportError("a message of the web process does not decode",
        std::string(name) + " with a payload of type " + (payload ? g_variant_get_type_string(payload) : "none"));
}

void showInitialisationFailure()
{
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s", "未能成功初始化");
    gtk_window_set_title(GTK_WINDOW(box), "错误");
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

} // namespace quillorbit
