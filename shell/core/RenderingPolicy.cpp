/*
 * Decides whether the web views draw with GL. chooseRendering tries the environment override, then
 * the settings override, each parsed by parseRenderingOverride, and then the GL probe's findings
 * in order. It returns the mode with a reason, which formatRenderingLine turns into one log line.
 */
#include "RenderingPolicy.h"

#include <algorithm>
#include <cctype>

namespace quillorbit {

namespace {

std::string lowered(std::string_view text)
{
    // Trims only space, tab, CR and LF at both ends, then lowercases byte by byte: "  GL\n"
    // becomes "gl", and an all-blank text becomes empty.
    auto begin = text.find_first_not_of(" \t\r\n");
    auto end = text.find_last_not_of(" \t\r\n");
    std::string out(begin == std::string_view::npos ? std::string_view() : text.substr(begin, end - begin + 1));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

} // namespace

std::optional<RenderingMode> parseRenderingOverride(std::string_view value)
{
    std::string text = lowered(value);
    if (text == "gl" || text == "accelerated")
        return RenderingMode::Accelerated;
    if (text == "software" || text == "cpu" || text == "nogl")
        return RenderingMode::WithoutGl;
    return std::nullopt;
}

bool isSoftwareRenderer(std::string_view renderer)
{
    std::string text = lowered(renderer);
    // A substring test, so a renderer string such as "llvmpipe (...)" still matches.
    for (std::string_view name : { "llvmpipe", "softpipe", "swrast" }) {
        if (text.find(name) != std::string::npos)
            return true;
    }
    return false;
}

RenderingChoice chooseRendering(std::string_view environmentValue, std::string_view settingValue, const GlProbe& probe)
{
    // An unrecognised value such as "auto" gives nullopt and falls through to the next source.
    if (auto mode = parseRenderingOverride(environmentValue))
        return { *mode, "QUILLORBIT_RENDERING=" + lowered(environmentValue) };
    if (auto mode = parseRenderingOverride(settingValue))
        return { *mode, "rendering=" + lowered(settingValue) + " in settings.ini" };
    if (probe.softwareForced)
        return { RenderingMode::WithoutGl, "LIBGL_ALWAYS_SOFTWARE is set" };
    if (!probe.renderNode)
        return { RenderingMode::WithoutGl, "no GPU render node" };
    if (probe.renderer.empty())
        return { RenderingMode::WithoutGl, "no GL context could be made" };
    if (isSoftwareRenderer(probe.renderer))
        return { RenderingMode::WithoutGl, "software GL renderer: " + probe.renderer };
    return { RenderingMode::Accelerated, "GL renderer: " + probe.renderer };
}

std::string formatRenderingLine(const RenderingChoice& choice)
{
    std::string reason = choice.reason;
    // Control characters, tab and newline included, become spaces so that a renderer string cannot
    // split the line.
    std::replace_if(reason.begin(), reason.end(), [](unsigned char c) { return c < 0x20; }, ' ');
    return std::string("quillorbit: drawing ") + (choice.mode == RenderingMode::Accelerated ? "with GL" : "without GL")
        + " (" + reason + ")\n";
}

} // namespace quillorbit
