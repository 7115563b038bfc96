// Decodes each image file given on the command line through the factory and the image source, all data
// at once, as the engine does for a cached image. compare.py makes the files and runs Pillow beside it.
//
//   image_decode_bench [benchmark options] FILE...

#include "ImageSource.h"
#include "SharedBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace quillorbit;

namespace {

void decodeFile(benchmark::State& state, std::vector<uint8_t> bytes)
{
    auto buffer = SharedBuffer::create(bytes);
    uint64_t pixels = 0;
    for (auto _ : state) {
        ImageSource source(AlphaOption::Premultiplied);
        source.setData(buffer, true);
        const ImageFrame* frame = source.frameAt(0);
        if (!frame || frame->status() != ImageFrame::Status::Complete) {
            state.SkipWithError("the image does not decode");
            return;
        }
        benchmark::DoNotOptimize(frame->pixels().data());
        pixels += frame->pixelCount();
    }
    state.counters["megapixels_per_second"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::ifstream input(argv[i], std::ios::binary);
        if (!input) {
            std::fprintf(stderr, "image_decode_bench: cannot read %s\n", argv[i]);
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        benchmark::RegisterBenchmark(name.c_str(), decodeFile, std::move(bytes))->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
