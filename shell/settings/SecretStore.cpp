/*
 * Keeps string settings in the desktop secret service through libsecret, each item found by one
 * "setting" attribute that holds the key. Items are stored in the default collection. Both calls
 * block, and failures are reported with the key and the store's message, never the value.
 */
#include "SecretStore.h"

#include "ErrorLine.h"

#include <libsecret/secret.h>

namespace quillorbit {

namespace {

const SecretSchema* settingSchema()
{
    // Built once, on first use; the attribute list ends with the null-named entry that libsecret
    // expects.
    static const SecretSchema schema = {
        "com.quillorbit.Setting", SECRET_SCHEMA_NONE,
        { { "setting", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
    };
    return &schema;
}

} // namespace

bool storeSecret(const std::string& key, const std::string& value)
{
    GError* error = nullptr;
    // False when the store failed.
    bool stored = secret_password_store_sync(settingSchema(), SECRET_COLLECTION_DEFAULT, "Quillorbit setting",
        value.c_str(), nullptr, &error, "setting", key.c_str(), nullptr);
    // The cause names the store's failure, never the value.
    if (error) {
        reportError("the secret store could not keep the setting " + key, error->message);
        g_error_free(error);
    }
    return stored;
}

std::optional<std::string> lookupSecret(const std::string& key)
{
    GError* error = nullptr;
    // A failed lookup is reported and then yields nullopt below, the same as a key with no item.
    gchar* value = secret_password_lookup_sync(settingSchema(), nullptr, &error, "setting", key.c_str(), nullptr);
    if (error) {
        reportError("the secret store could not read the setting " + key, error->message);
        g_error_free(error);
    }
    if (!value)
        return std::nullopt;
    std::string text = value;
    // The value is copied into text before it is freed with libsecret's own function.
    secret_password_free(value);
    return text;
}

} // namespace quillorbit
