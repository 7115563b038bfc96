#pragma once

namespace Quillorbit {

const char* pageXmlHttpRequestScript();

} // namespace Quillorbit
