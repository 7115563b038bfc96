#pragma once

#include <optional>
#include <string>

namespace quillorbit {

// Values kept for the current user in the Secret Service, one per setting key.
bool storeSecret(const std::string& key, const std::string& value);
std::optional<std::string> lookupSecret(const std::string& key);

} // namespace quillorbit
