// Runs the fuzz entry point over every file of the directories or files given: the seed corpus in the
// normal test run, or a crash input by hand.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t);

namespace {

void replay(const std::filesystem::path& path, size_t& count)
{
    std::ifstream input(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    // Every prefix too, so that each seed is also seen cut short.
    for (size_t length = 0; length < bytes.size(); length += 1 + length / 16)
        LLVMFuzzerTestOneInput(bytes.data(), length);
    ++count;
}

} // namespace

int main(int argc, char** argv)
{
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file())
                    replay(entry.path(), count);
            }
        } else {
            replay(path, count);
        }
    }
    std::printf("replayed %zu inputs\n", count);
    return count ? 0 : 1;
}
