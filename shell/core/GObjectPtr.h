#pragma once

#include <glib-object.h>
#include <memory>
#include <utility>

namespace quillorbit {

// Holds one reference to a GObject. adopt() takes over a reference the caller owns; the constructor
// from a raw pointer adds one.
template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    explicit GObjectPtr(T* object) : m_object(object) { if (m_object) g_object_ref(m_object); }
    GObjectPtr(const GObjectPtr& other) : GObjectPtr(other.m_object) { }
    GObjectPtr(GObjectPtr&& other) : m_object(std::exchange(other.m_object, nullptr)) { }
    ~GObjectPtr() { clear(); }
    GObjectPtr& operator=(GObjectPtr other) { std::swap(m_object, other.m_object); return *this; }

    static GObjectPtr adopt(T* object) { GObjectPtr p; p.m_object = object; return p; }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object; }
    void clear() { if (auto* old = std::exchange(m_object, nullptr)) g_object_unref(old); }
    // Gives the reference up to the caller, as a function that answers a new reference does.
    [[nodiscard]] T* release() { return std::exchange(m_object, nullptr); }

private:
    T* m_object { nullptr };
};

// Takes over a reference the caller owns, as GObjectPtr<T>::adopt.
template<typename T>
GObjectPtr<T> adoptGObject(T* object)
{
    return GObjectPtr<T>::adopt(object);
}

// The deleter of the owning handles of what is not a GObject: frees with the given GLib function.
template<auto Free>
struct GFreeWith {
    template<typename T>
    void operator()(T* p) const { Free(p); }
};

using GCharPtr = std::unique_ptr<char, GFreeWith<g_free>>;
using GVariantPtr = std::unique_ptr<GVariant, GFreeWith<g_variant_unref>>;
using GBytesPtr = std::unique_ptr<GBytes, GFreeWith<g_bytes_unref>>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, GFreeWith<g_main_loop_unref>>;

} // namespace quillorbit
