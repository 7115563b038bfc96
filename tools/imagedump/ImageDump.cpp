// imagedump: decodes an image file as the engine would (the factory picks a decoder by the first bytes,
// the image source feeds it the data) and writes the frame as an RGBA PNG.
//
//   imagedump [--chunk N] [--premultiplied] INPUT OUTPUT.png
//
// --chunk N feeds the data N bytes at a time, asking for the size and the frame after each piece, as
// while an image is loading; the PNG then shows the frame as it stands after the last piece.

#include "ImageSource.h"
#include "PNGImageEncoder.h"
#include "SharedBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace quillorbit;

namespace {

bool writePNG(const char* path, const ImageFrame& frame)
{
    std::vector<uint8_t> png;
    if (!encodePNG(frame, PNGCompression::Default, png))
        return false;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return bool(file.flush());
}

int usage()
{
    std::fprintf(stderr, "usage: imagedump [--chunk N] [--premultiplied] INPUT OUTPUT.png\n");
    return 2;
}

const char* statusName(ImageFrame::Status status)
{
    switch (status) {
    case ImageFrame::Status::Empty:
        return "empty";
    case ImageFrame::Status::Partial:
        return "partial";
    case ImageFrame::Status::Complete:
        return "complete";
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    size_t chunk = 0;
    bool premultiplied = false;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--chunk") && i + 1 < argc)
            chunk = std::strtoul(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--premultiplied"))
            premultiplied = true;
        else if (argv[i][0] == '-' && argv[i][1])
            return usage();
        else
            paths.push_back(argv[i]);
    }
    if (paths.size() != 2)
        return usage();

    std::ifstream input(paths[0], std::ios::binary);
    if (!input) {
        std::fprintf(stderr, "imagedump: cannot read %s\n", paths[0]);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());

    ImageSource source(premultiplied ? AlphaOption::Premultiplied : AlphaOption::NotPremultiplied);
    auto buffer = SharedBuffer::create();
    size_t step = chunk ? chunk : bytes.size();
    size_t offset = 0;
    do {
        size_t count = std::min(step, bytes.size() - offset);
        buffer->append(std::span<const uint8_t>(bytes).subspan(offset, count));
        offset += count;
        source.setData(buffer, offset == bytes.size());
        source.sizeKnown();
        source.frameAt(0);
    } while (offset < bytes.size());

    if (!source.decoder()) {
        std::fprintf(stderr, "imagedump: %s: no decoder for this data\n", paths[0]);
        return 1;
    }
    ImageDecoder& decoder = *source.decoder();
    ImageSize size = decoder.imageSize();
    const ImageFrame* frame = decoder.frameAt(0);
    std::printf("format %s, size %s%ux%u, frame %s%s\n", std::string(decoder.fileExtension()).c_str(),
        source.sizeKnown() ? "" : "unknown ", size.width, size.height, frame ? statusName(frame->status()) : "none",
        decoder.failed() ? ", failed" : "");
    if (!frame || frame->status() == ImageFrame::Status::Empty) {
        std::fprintf(stderr, "imagedump: %s: nothing decoded\n", paths[0]);
        return 1;
    }
    if (!writePNG(paths[1], *frame)) {
        std::fprintf(stderr, "imagedump: cannot write %s\n", paths[1]);
        return 1;
    }
    return frame->status() == ImageFrame::Status::Complete ? 0 : 3;
}
