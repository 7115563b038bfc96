#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillorbit {

// How the web views draw. Accelerated: WebKit composites and paints on GL, the right path on a real GPU.
// WithoutGl: WebKit's non-composited path, painted on the CPU and handed to the program as whole frames;
// on a software GL (Mesa's llvmpipe) it draws as fast for far less CPU and memory.
enum class RenderingMode { Accelerated, WithoutGl };

// What was found about the machine's GL at start-up.
struct GlProbe {
    // A DRM render node (/dev/dri/renderD*) exists.
    bool renderNode { false };
    // The GL_RENDERER string of a context made on the default display; empty when none could be made.
    std::string renderer;
    // LIBGL_ALWAYS_SOFTWARE is set to a true value.
    bool softwareForced { false };
};

struct RenderingChoice {
    RenderingMode mode { RenderingMode::Accelerated };
    // Why, for the start-up line.
    std::string reason;
};

// "gl" or "accelerated" → Accelerated; "software", "cpu" or "nogl" → WithoutGl; "auto", empty or
// anything else → no override. Case-insensitive, surrounding blanks ignored.
std::optional<RenderingMode> parseRenderingOverride(std::string_view);

// True for Mesa's software rasterisers' renderer strings (llvmpipe, softpipe, swrast).
bool isSoftwareRenderer(std::string_view renderer);

// The environment variable's value wins over the setting's, and either wins over the probe.
RenderingChoice chooseRendering(std::string_view environmentValue, std::string_view settingValue, const GlProbe&);

// The one start-up line: "quillorbit: drawing with GL|without GL (reason)\n".
std::string formatRenderingLine(const RenderingChoice&);

} // namespace quillorbit
