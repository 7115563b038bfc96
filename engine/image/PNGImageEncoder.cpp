/*
 * Writes a frame as an 8-bit RGBA PNG through libpng's custom write callback, which appends every
 * chunk to a byte vector. Each row of ARGB words is unpacked into R, G, B, A bytes in a reused row
 * buffer.
 */
#include "PNGImageEncoder.h"

#include <png.h>

namespace quillorbit {

namespace {

void appendToVector(png_structp png, png_bytep data, png_size_t length)
{
    // The io pointer is the output vector registered by png_set_write_fn; each block that libpng
    // emits is appended to it.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

} // namespace

bool encodePNG(const ImageFrame& frame, PNGCompression compression, std::vector<uint8_t>& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<uint8_t> row(static_cast<size_t>(frame.width()) * 4);
    // libpng reports errors by longjmp back to this point; the structs are then freed and false is
    // returned, while out may already hold part of the stream.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendToVector, nullptr);
    if (compression == PNGCompression::Fast) {
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_IHDR(png, info, frame.width(), frame.height(), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < frame.height(); ++y) {
        for (uint32_t x = 0; x < frame.width(); ++x) {
            uint32_t word = frame.pixel(x, y);
            uint8_t* pixel = &row[x * 4];
            // Example: the word 0x80FF0000 becomes the bytes FF 00 00 80, that is red, green, blue
            // and then alpha.
            pixel[0] = word >> 16;
            pixel[1] = word >> 8;
            pixel[2] = word;
            pixel[3] = word >> 24;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace quillorbit
