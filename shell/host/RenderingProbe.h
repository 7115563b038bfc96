#pragma once

#include "RenderingPolicy.h"

namespace quillorbit {

// Looks at the machine's GL: render nodes, LIBGL_ALWAYS_SOFTWARE, and (only when a render node exists)
// the renderer of a throw-away EGL context.
GlProbe probeGl();

// The choice for this start: QUILLORBIT_RENDERING, then the "rendering" setting, then the probe.
// Writes the one start-up line to standard error.
RenderingChoice chooseRenderingAtStartUp();

} // namespace quillorbit
