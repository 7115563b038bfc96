#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace quillorbit {

// A growable array of trivially copyable elements that keeps its first InlineCapacity elements in
// the object itself and goes to the heap only when it grows beyond them. Elements past size() up to
// capacity() are writable, so a converter can fill the spare room and then resize() to what it wrote.
template<typename T, size_t InlineCapacity>
class InlineBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    InlineBuffer() = default;
    InlineBuffer(const InlineBuffer&) = delete;
    InlineBuffer& operator=(const InlineBuffer&) = delete;

    T* data() { return m_heap ? m_heap.get() : m_inline; }
    const T* data() const { return m_heap ? m_heap.get() : m_inline; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool isEmpty() const { return !m_size; }
    bool usesHeap() const { return !!m_heap; }

    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }

    void clear() { m_size = 0; }

    // Keeps the first min(size(), newSize) elements; new elements are left unset.
    void resize(size_t newSize)
    {
        reserve(newSize);
        m_size = newSize;
    }

    void reserve(size_t wanted)
    {
        if (wanted <= m_capacity)
            return;
        size_t newCapacity = std::max(wanted, m_capacity * 2);
        std::unique_ptr<T[]> grown(new T[newCapacity]);
        std::memcpy(grown.get(), data(), m_size * sizeof(T));
        m_heap = std::move(grown);
        m_capacity = newCapacity;
    }

    void append(T value)
    {
        if (m_size == m_capacity)
            reserve(m_size + 1);
        data()[m_size++] = value;
    }

    void append(const T* values, size_t count)
    {
        reserve(m_size + count);
        if (count)
            std::memcpy(data() + m_size, values, count * sizeof(T));
        m_size += count;
    }

private:
    T m_inline[InlineCapacity];
    std::unique_ptr<T[]> m_heap; // Holds the elements once they outgrew m_inline.
    size_t m_size { 0 };
    size_t m_capacity { InlineCapacity };
};

} // namespace quillorbit
