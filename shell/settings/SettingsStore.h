#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quillorbit {

// A read takes at most this many UTF-16 units (510 bytes) of a value; a larger value reads as empty.
constexpr size_t kSettingBufferUnits = 255;
using SettingBuffer = std::array<char16_t, kSettingBufferUnits>;

// Settings are named string values in $XDG_CONFIG_HOME/quillorbit/settings.ini, read and written anew on
// every call (no cache), so the program and its web process see each other's writes. "password" is kept
// in the Secret Service; the file only marks that it is stored there.

// Puts the value's text into the caller's zero-filled buffer; answers the bytes read, or 0 when nothing
// was read (the buffer keeps its zeros).
int readSetting(std::u16string_view name, SettingBuffer&);
// Answers 1 when the text is stored, 0 when storing fails (nothing is stored then).
int writeSetting(std::u16string_view name, std::u16string_view value);

// Convenience for callers that want the text itself.
std::u16string readSettingText(std::u16string_view name);

// The key file's path.
std::string settingsFilePath();
// The file beside it that writers lock while they change the key file.
std::string settingsLockPath();

} // namespace quillorbit
