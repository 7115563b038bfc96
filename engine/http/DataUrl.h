#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillorbit {

struct DataUrlContent {
    std::string mimeType;
    std::string charset;
    std::string body;
};

bool isDataUrl(std::string_view url);
// nullopt when the URL has no "," or its base64 does not decode.
std::optional<DataUrlContent> decodeDataUrl(std::string_view url);

} // namespace quillorbit
