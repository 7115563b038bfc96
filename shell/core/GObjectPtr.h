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

private:
    T* m_object { nullptr };
};

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GVariantDeleter {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

} // namespace quillorbit
