#pragma once

// The script side's one way with JavaScriptCore values: owning handles (GObjectPtr, adopting what a
// call returns as a new reference; borrowed pointers stay raw), text in and out, and arguments.

#include "GObjectPtr.h"

#include <jsc/jsc.h>
#include <string>
#include <string_view>

namespace quillorbit {

using JSCValuePtr = GObjectPtr<JSCValue>;
using JSCContextPtr = GObjectPtr<JSCContext>;

// A string value of the UTF-8 bytes, zero bytes included.
inline JSCValuePtr newStringValue(JSCContext* context, std::string_view utf8)
{
    GBytesPtr bytes(g_bytes_new(utf8.data(), utf8.size()));
    return adoptGObject(jsc_value_new_string_from_bytes(context, bytes.get()));
}

// The UTF-8 bytes of a value's text form, zero bytes included; empty when it has none.
inline std::string stringBytes(JSCValue* value)
{
    GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
    gsize size = 0;
    auto* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
    return data ? std::string(data, size) : std::string();
}

// A value's text form as C text, up to its first zero byte; empty when it has none.
inline std::string stringText(JSCValue* value)
{
    GCharPtr text(jsc_value_to_string(value));
    return text ? text.get() : "";
}

// The text of an optional argument: empty for a missing value, undefined and null.
inline std::string optionalStringText(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return {};
    return stringText(value);
}

// The argument at index of a variadic function's array, borrowed; null past its end.
inline JSCValue* borrowedArgument(GPtrArray* arguments, guint index)
{
    return arguments && index < arguments->len ? JSC_VALUE(g_ptr_array_index(arguments, index)) : nullptr;
}

// The GDestroyNotify of user data that was made with new.
template<typename T>
void deleteUserData(gpointer data)
{
    delete static_cast<T*>(data);
}

} // namespace quillorbit
