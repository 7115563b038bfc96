#pragma once

namespace quillorbit {

const char* pageXmlHttpRequestScript();

} // namespace quillorbit
