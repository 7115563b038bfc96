#pragma once

#include "ImageGeometry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace quillorbit {

// One decoded frame: width × height 32-bit ARGB words, top row first. The engine draws the words as
// premultiplied by alpha when the premultiply flag is set.
class ImageFrame {
public:
    enum class Status : uint8_t { Empty = 0, Partial = 1, Complete = 2 };

    ImageFrame() = default;
    ImageFrame(ImageFrame&&) = default;
    ImageFrame& operator=(ImageFrame&&) = default;

    // Sizes the store to width × height words, all 0 (transparent black), and sets has-alpha. False when
    // the store cannot be had; the frame then keeps its old store.
    bool allocateFrame(uint32_t width, uint32_t height);

    static constexpr uint32_t packWord(unsigned r, unsigned g, unsigned b, unsigned a)
    {
        return (a << 24) | (r << 16) | (g << 8) | b;
    }

    // Stores one pixel, each component 0 to 255, premultiplied when the flag says so: each colour times
    // a / 255 in single precision, truncated toward zero, so an alpha of 0 gives the word 0. That equals
    // c × a / 255 in integers for all 8-bit c and a (the tests go through all of them), which needs no
    // branch and lets the decoders' loops be vectorised.
    void writePixel(uint32_t* word, unsigned r, unsigned g, unsigned b, unsigned a) const
    {
        if (m_premultiplyAlpha) {
            r = divideBy255(static_cast<uint16_t>(r * a));
            g = divideBy255(static_cast<uint16_t>(g * a));
            b = divideBy255(static_cast<uint16_t>(b * a));
        }
        *word = packWord(r, g, b, a);
    }

    // floor(x / 255) for x up to 255 × 255, in 16 bits so that vectorised loops take eight at a time.
    static constexpr uint16_t divideBy255(uint16_t x) { return static_cast<uint16_t>(x + 1 + (x >> 8)) >> 8; }

    // The word of pixel (x, y); callers keep x below width and y below height.
    uint32_t* pixelAt(uint32_t x, uint32_t y) { return m_pixels.get() + static_cast<size_t>(y) * m_width + x; }
    uint32_t pixel(uint32_t x, uint32_t y) const { return m_pixels.get()[static_cast<size_t>(y) * m_width + x]; }
    std::span<const uint32_t> pixels() const { return { m_pixels.get(), pixelCount() }; }
    size_t pixelCount() const { return static_cast<size_t>(m_width) * m_height; }

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }

    Status status() const { return m_status; }
    void setStatus(Status status) { m_status = status; }
    bool hasAlpha() const { return m_hasAlpha; }
    void setHasAlpha(bool hasAlpha) { m_hasAlpha = hasAlpha; }
    const ImageRect& frameRect() const { return m_frameRect; }
    void setFrameRect(const ImageRect& rect) { m_frameRect = rect; }
    bool premultiplyAlpha() const { return m_premultiplyAlpha; }
    void setPremultiplyAlpha(bool premultiply) { m_premultiplyAlpha = premultiply; }

private:
    struct FreeDeleter {
        void operator()(uint32_t* pixels) const { std::free(pixels); }
    };

    std::unique_ptr<uint32_t[], FreeDeleter> m_pixels;
    uint32_t m_width { 0 };
    uint32_t m_height { 0 };
    bool m_hasAlpha { false };
    ImageRect m_frameRect;
    Status m_status { Status::Empty };
    bool m_premultiplyAlpha { true };
};

// A reader's first step on its target frame for an image of this size: an empty frame is allocated and
// becomes a partial, opaque frame covering the image; a frame set up by an earlier call must be of the
// same size, since it has room for its own size only.
enum class FrameSetUp { Ready, OutOfMemory, OtherSize };
FrameSetUp setUpFrameForImage(ImageFrame&, uint32_t width, uint32_t height);

} // namespace quillorbit
