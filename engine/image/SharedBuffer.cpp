/*
 * Keeps the received bytes as a list of segments, each added whole. They are served either piece
 * by piece through segmentAt or as one block through data, which merges all the segments in place.
 */
#include "SharedBuffer.h"

namespace quillorbit {

std::shared_ptr<SharedBuffer> SharedBuffer::create()
{
    return std::make_shared<SharedBuffer>();
}

std::shared_ptr<SharedBuffer> SharedBuffer::create(std::span<const uint8_t> bytes)
{
    auto buffer = create();
    buffer->append(bytes);
    return buffer;
}

void SharedBuffer::append(std::span<const uint8_t> bytes)
{
    // An empty segment is never stored, so an empty span from segmentAt always means the end of
    // the data.
    if (bytes.empty())
        return;
    m_segments.emplace_back(bytes.begin(), bytes.end());
    m_size += bytes.size();
}

std::span<const uint8_t> SharedBuffer::segmentAt(size_t position) const
{
    size_t segmentStart = 0;
    for (auto& segment : m_segments) {
        // Example: with segments of 10 and 5 bytes, position 12 gives the second segment from its
        // byte 2.
        if (position < segmentStart + segment.size())
            return std::span<const uint8_t>(segment).subspan(position - segmentStart);
        segmentStart += segment.size();
    }
    return { };
}

std::span<const uint8_t> SharedBuffer::data() const
{
    if (m_segments.empty())
        return { };
    if (m_segments.size() > 1) {
        std::vector<uint8_t> merged;
        merged.reserve(m_size);
        for (auto& segment : m_segments)
            merged.insert(merged.end(), segment.begin(), segment.end());
        m_segments.clear();
        m_segments.push_back(std::move(merged));
    }
    return m_segments.front();
}

} // namespace quillorbit
