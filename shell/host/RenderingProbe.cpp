/*
 * Picks how the program renders at start-up. chooseRenderingAtStartUp reads the
 * QUILLORBIT_RENDERING environment variable and the stored "rendering" setting, and probes the
 * machine only when neither of them parses as an override. The probe looks in /dev/dri for a
 * render node and checks LIBGL_ALWAYS_SOFTWARE. If hardware looks usable, it then makes a
 * throw-away 1×1 pbuffer GLES 2 context to read the renderer string. The environment value, the
 * setting and the probe all go to chooseRendering, and its choice is printed to standard error and
 * returned.
 */
#include "RenderingProbe.h"

#include "SettingsStore.h"
#include "TextConversion.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <cstdio>
#include <cstring>
#include <glib.h>

namespace quillorbit {

namespace {

constexpr unsigned kGlRenderer = 0x1F01; // GL_RENDERER

bool hasRenderNode()
{
    GDir* folder = g_dir_open("/dev/dri", 0, nullptr);
    if (!folder)
        return false;
    bool found = false;
    // Any entry whose name starts with "renderD" counts. Once found is true it stays true, but the
    // loop still reads the folder to its end.
    while (const char* name = g_dir_read_name(folder))
        found = found || g_str_has_prefix(name, "renderD");
    g_dir_close(folder);
    return found;
}

bool isTrue(const char* value)
{
    // Null, empty, "0" and "false" in any letter case count as false. Anything else, such as "yes"
    // or "2", counts as true.
    return value && *value && std::strcmp(value, "0") && g_ascii_strcasecmp(value, "false");
}

// The renderer of a GLES context on Mesa's surfaceless platform, or on the default display elsewhere;
// nothing is drawn, and the display is let go again before WebKit makes its own.
std::string eglRenderer()
{
    EGLDisplay display = EGL_NO_DISPLAY;
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The surfaceless platform needs no window system. If its extension is absent or it yields no
    // display, the default display is tried instead.
    if (clientExtensions && std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless"))
        display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    // A display that cannot be had or initialised gives an empty renderer string, which the probe
    // passes on unchanged.
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return {};
    std::string renderer;
    const EGLint configAttributes[] = { EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE };
    const EGLint contextAttributes[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
    const EGLint surfaceAttributes[] = { EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE };
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Only one config is asked for. A count of zero means there is no GLES 2 pbuffer config, and
    // no context is tried.
    if (eglBindAPI(EGL_OPENGL_ES_API) && eglChooseConfig(display, configAttributes, &config, 1, &count) && count > 0) {
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
        EGLSurface surface = context != EGL_NO_CONTEXT ? eglCreatePbufferSurface(display, config, surfaceAttributes) : EGL_NO_SURFACE;
        using GetString = const unsigned char* (*)(unsigned);
        auto getString = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
        // Each step needs the one before it: a surface is made only with a context, and the string
        // is queried only once both are current.
        if (surface != EGL_NO_SURFACE && getString && eglMakeCurrent(display, surface, surface, context)) {
            if (const unsigned char* name = getString(kGlRenderer))
                renderer = reinterpret_cast<const char*>(name);
            // The context is made no longer current before the surface and context are destroyed
            // below.
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface(display, surface);
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext(display, context);
    }
    eglTerminate(display);
    eglReleaseThread();
    return renderer;
}

} // namespace

GlProbe probeGl()
{
    GlProbe probe;
    probe.renderNode = hasRenderNode();
    probe.softwareForced = isTrue(g_getenv("LIBGL_ALWAYS_SOFTWARE"));
    // Without a render node (or with software forced) the answer is known: no context is made.
    if (probe.renderNode && !probe.softwareForced)
        probe.renderer = eglRenderer();
    return probe;
}

RenderingChoice chooseRenderingAtStartUp()
{
    const char* environment = g_getenv("QUILLORBIT_RENDERING");
    std::string setting = utf16ToUtf8(readSettingText(u"rendering"));
    // When an override is found, this default-constructed probe is what chooseRendering receives.
    GlProbe probe;
    // An override spares the probe.
    if (!parseRenderingOverride(environment ? environment : "") && !parseRenderingOverride(setting))
        probe = probeGl();
    RenderingChoice choice = chooseRendering(environment ? environment : "", setting, probe);
    std::fputs(formatRenderingLine(choice).c_str(), stderr);
    std::fflush(stderr);
    return choice;
}

} // namespace quillorbit
