/*
 * Runs chooseRendering over a table of environment value, settings value and GL probe, and checks
 * the mode chosen and, where a line is given, the text formatRenderingLine writes. The environment
 * outranks the setting, and the setting outranks the probe. An empty or "auto" value at one level
 * leaves the choice to the next. The probe alone picks GL only for a renderer name that is not one
 * of the software ones.
 */
#include "RenderingPolicy.h"

#include <gtest/gtest.h>

using namespace quillorbit;

TEST(RenderingPolicy, MachineChoosesAndOverridesWinEitherWay)
{
    // With no override, drawing goes without GL for a llvmpipe, softpipe or swrast renderer, no
    // render node, an empty renderer name, or the third probe field set. Only a real GPU name with
    // that field false gives GL.
    const GlProbe gpu { true, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false };
    const GlProbe llvmpipe { true, "llvmpipe (LLVM 15.0.6, 256 bits)", false };
    const GlProbe noNode { false, "", false };
    const GlProbe noContext { true, "", false };
    const GlProbe forced { true, "AMD Radeon RX 6600", true };
    constexpr auto gl = RenderingMode::Accelerated;
    constexpr auto cpu = RenderingMode::WithoutGl;
    struct {
        const char* environment;
        const char* setting;
        GlProbe probe;
        RenderingMode expected;
        const char* line;
    } cases[] = {
        { "", "", gpu, gl, "quillorbit: drawing with GL (GL renderer: AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49))\n" },
        { "", "", llvmpipe, cpu, "quillorbit: drawing without GL (software GL renderer: llvmpipe (LLVM 15.0.6, 256 bits))\n" },
        { "", "", { true, "softpipe", false }, cpu, nullptr },
        { "", "", { true, "Software Rasterizer (swrast)", false }, cpu, nullptr },
        { "", "", noNode, cpu, "quillorbit: drawing without GL (no GPU render node)\n" },
        { "", "", noContext, cpu, nullptr },
        { "", "", forced, cpu, nullptr },
        // The setting overrides the machine either way.
        { "", "gl", noNode, gl, "quillorbit: drawing with GL (rendering=gl in settings.ini)\n" },
        { "", " Software ", gpu, cpu, "quillorbit: drawing without GL (rendering=software in settings.ini)\n" },
        { "", "auto", llvmpipe, cpu, nullptr },
        { "", "bogus", gpu, gl, nullptr },
        // The environment overrides the setting and the machine.
        { "cpu", "gl", gpu, cpu, "quillorbit: drawing without GL (QUILLORBIT_RENDERING=cpu)\n" },
        { "GL", "software", noNode, gl, "quillorbit: drawing with GL (QUILLORBIT_RENDERING=gl)\n" },
        { "auto", "software", gpu, cpu, nullptr },
        { "", "", { true, "weird\nname", false }, gl, "quillorbit: drawing with GL (GL renderer: weird name)\n" },
    };
    // The cases also show that the setting is trimmed and read without case (" Software "), and so
    // is the environment ("GL").
    for (auto& test : cases) {
        RenderingChoice choice = chooseRendering(test.environment, test.setting, test.probe);
        EXPECT_EQ(choice.mode, test.expected) << test.environment << "|" << test.setting << "|" << test.probe.renderer;
        // Only some cases pin the log text. The last case shows that a newline in the renderer
        // name is written as a space, which keeps the log entry on one line.
        if (test.line) {
            EXPECT_EQ(formatRenderingLine(choice), test.line);
        }
    }
}
