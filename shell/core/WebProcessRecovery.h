#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillorbit {

// How long after a restart that followed the end of the web process another end stops the program
// instead of starting it again, so that a crash that comes back at once cannot loop.
constexpr int64_t kRecoveryWindowMicroseconds = 60'000'000;

// Whether the web process ended again too soon after the restart at recoveredAt (monotonic
// microseconds; 0 when this instance was not such a restart). A time after now is no restart of ours.
bool endedTooSoonAfterRecovery(int64_t recoveredAt, int64_t now);

// The screens that were on, as the next instance gets them: in screen order, joined by commas ("" for
// none).
std::string screenListText(std::vector<int32_t> screens);
// Digits and commas only: a list of screen numbers.
bool isScreenList(std::string_view);

} // namespace quillorbit
