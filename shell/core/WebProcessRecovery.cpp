/*
 * Small helpers for restarting after the web process ends: a restart-loop time check, and the
 * screen list that is passed to the next instance.
 */
#include "WebProcessRecovery.h"

#include <algorithm>

namespace quillorbit {

bool endedTooSoonAfterRecovery(int64_t recoveredAt, int64_t now)
{
    // With recoveredAt at 5,000,000, an end at 64,999,999 is too soon and one at 65,000,000 is
    // not.
    return recoveredAt > 0 && recoveredAt <= now && now - recoveredAt < kRecoveryWindowMicroseconds;
}

std::string screenListText(std::vector<int32_t> screens)
{
    std::sort(screens.begin(), screens.end());
    std::string text;
    for (int32_t screen : screens)
        text += (text.empty() ? "" : ",") + std::to_string(screen);
    return text;
}

bool isScreenList(std::string_view text)
{
    return text.find_first_not_of("0123456789,") == std::string_view::npos;
}

} // namespace quillorbit
