#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quillorbit {

// All bytes of one image received so far, kept in the segments in which they arrived. Shared by the image
// source, its decoder and the decoder's reader, each holding a counted reference.
class SharedBuffer {
public:
    static std::shared_ptr<SharedBuffer> create();
    static std::shared_ptr<SharedBuffer> create(std::span<const uint8_t>);

    // Adds the bytes as a new segment.
    void append(std::span<const uint8_t>);

    size_t size() const { return m_size; }

    // The bytes from position to the end of the segment that holds position; empty at or past the end.
    std::span<const uint8_t> segmentAt(size_t position) const;

    // All bytes as one block. Segments are merged on the first call after an append, which invalidates
    // blocks returned earlier.
    std::span<const uint8_t> data() const;

private:
    mutable std::vector<std::vector<uint8_t>> m_segments;
    size_t m_size { 0 };
};

} // namespace quillorbit
