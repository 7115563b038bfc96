#include "SettingsStore.h"

#include "ErrorLine.h"
#include "GObjectPtr.h"
#include "SecretStore.h"
#include "SettingsLock.h"
#include "Text.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <memory>

namespace quillorbit {

namespace {

constexpr char kValuesGroup[] = "Quillorbit";
// Names of values kept in the Secret Service, with the store that holds them.
constexpr char kProtectedGroup[] = "Protected";
constexpr char kSecretServiceMark[] = "secret-service";
constexpr std::u16string_view kPasswordName = u"password";
// How long a write waits for the other process's write to end; each holds the lock for one read and
// replacement of a small file.
constexpr std::chrono::milliseconds kLockWait { 2000 };

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// Value names may hold any text; a key file's keys may not. Everything but letters, digits, '_', '-'
// and '.' is written as %XX of its UTF-8 bytes; the empty name is "@".
std::string keyForName(std::u16string_view name)
{
    if (name.empty())
        return "@";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string key;
    for (unsigned char c : utf16ToUtf8(name)) {
        if (g_ascii_isalnum(c) || c == '_' || c == '-' || c == '.') {
            key += static_cast<char>(c);
        } else {
            key += '%';
            key += hex[c >> 4];
            key += hex[c & 15];
        }
    }
    return key;
}

// The settings as they are on disk; a missing, unreadable or corrupt file reads as empty.
KeyFilePtr loadSettings()
{
    KeyFilePtr file(g_key_file_new());
    g_key_file_load_from_file(file.get(), settingsFilePath().c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    return file;
}

bool makeSettingsFolder()
{
    GCharPtr folder(g_path_get_dirname(settingsFilePath().c_str()));
    return g_mkdir_with_parents(folder.get(), 0700) == 0;
}

bool saveSettings(GKeyFile* file)
{
    std::string path = settingsFilePath();
    gsize length = 0;
    GCharPtr data(g_key_file_to_data(file, &length, nullptr));
    // Written to a temporary file and renamed over the old one.
    return g_file_set_contents_full(path.c_str(), data.get(), length, G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
}

bool isProtected(GKeyFile* file, const std::string& key)
{
    GCharPtr mark(g_key_file_get_string(file, kProtectedGroup, key.c_str(), nullptr));
    return mark && std::string_view(mark.get()) == kSecretServiceMark;
}

int putText(std::u16string_view text, SettingBuffer& buffer, size_t limit)
{
    if (text.size() > limit)
        return 0;
    std::copy(text.begin(), text.end(), buffer.begin());
    return static_cast<int>(text.size() * 2);
}

} // namespace

std::string settingsFilePath()
{
    // Read from the environment each time, so that a test can point the store elsewhere.
    const char* configHome = g_getenv("XDG_CONFIG_HOME");
    if (!configHome || !g_path_is_absolute(configHome))
        configHome = g_get_user_config_dir();
    GCharPtr path(g_build_filename(configHome, "quillorbit", "settings.ini", nullptr));
    return path.get();
}

std::string settingsLockPath()
{
    return settingsFilePath() + ".lock";
}

int readSetting(std::u16string_view name, SettingBuffer& buffer)
{
    KeyFilePtr file = loadSettings();
    std::string key = keyForName(name);

    if (name == kPasswordName && isProtected(file.get(), key)) {
        auto secret = lookupSecret(key);
        if (!secret)
            return 0;
        // The clear text goes in with a terminating zero unit, so it holds at most 254 characters.
        return putText(utf8ToUtf16(*secret), buffer, kSettingBufferUnits - 1);
    }

    GCharPtr value(g_key_file_get_string(file.get(), kValuesGroup, key.c_str(), nullptr));
    if (!value)
        return 0;
    return putText(utf8ToUtf16(value.get()), buffer, kSettingBufferUnits);
}

std::u16string readSettingText(std::u16string_view name)
{
    SettingBuffer buffer {};
    int bytes = readSetting(name, buffer);
    std::u16string_view text(buffer.data(), bytes / 2);
    return std::u16string(text.substr(0, text.find(u'\0')));
}

int writeSetting(std::u16string_view name, std::u16string_view value)
{
    std::string key = keyForName(name);
    std::string text = utf16ToUtf8(value);
    bool password = name == kPasswordName;
    // Never in clear: without a Secret Service nothing is stored. Done before the lock is taken, so that
    // the other process does not wait for the Secret Service.
    if (password && !storeSecret(key, text))
        return 0;

    if (!makeSettingsFolder())
        return 0;
    // The program and its web process both write: each reads the file afresh under the lock, so that
    // neither replaces it with a copy that lacks the other's last write.
    auto lock = SettingsLock::acquire(settingsLockPath(), kLockWait);
    if (!lock) {
        reportError("a setting could not be stored", "the settings file stayed locked by another writer");
        return 0;
    }
    KeyFilePtr file = loadSettings();
    if (password) {
        g_key_file_remove_key(file.get(), kValuesGroup, key.c_str(), nullptr);
        g_key_file_set_string(file.get(), kProtectedGroup, key.c_str(), kSecretServiceMark);
    } else {
        g_key_file_set_string(file.get(), kValuesGroup, key.c_str(), text.c_str());
    }
    return saveSettings(file.get()) ? 1 : 0;
}

} // namespace quillorbit
