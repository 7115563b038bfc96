#pragma once

#include <utility>

namespace quillorbit {

// An owning pointer to an object with an intrusive count (ref()/deref()), as the engine's objects are.
template<typename T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) { }
    RefPtr(T* ptr)
        : m_ptr(ptr)
    {
        if (m_ptr)
            m_ptr->ref();
    }
    RefPtr(const RefPtr& other)
        : RefPtr(other.m_ptr)
    {
    }
    RefPtr(RefPtr&& other) noexcept
        : m_ptr(std::exchange(other.m_ptr, nullptr))
    {
    }
    ~RefPtr()
    {
        if (auto* ptr = std::exchange(m_ptr, nullptr))
            ptr->deref();
    }
    RefPtr& operator=(RefPtr other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }

    static RefPtr adopt(T* ptr)
    {
        RefPtr result;
        result.m_ptr = ptr;
        return result;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr; }

private:
    T* m_ptr { nullptr };
};

// Takes over the reference that creation gave the object.
template<typename T>
RefPtr<T> adoptRef(T* ptr)
{
    return RefPtr<T>::adopt(ptr);
}

} // namespace quillorbit
