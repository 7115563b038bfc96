// Runs the fuzz target once over every file of the folders and files named on the command line.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Only declared here; the fuzz target linked into the replay binary supplies it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t);

int main(int argc, char** argv)
{
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> files;
        // A directory is listed one level deep, in whatever order the file system gives.
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                files.push_back(entry.path());
        } else
            files.emplace_back(argv[i]);
        for (const auto& file : files) {
            std::ifstream stream(file, std::ios::binary);
            // Read in binary mode, so the bytes reach the target exactly as stored.
            std::vector<uint8_t> data { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
            LLVMFuzzerTestOneInput(data.data(), data.size());
            ++count;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    // Exits with 1 when nothing was replayed, so an empty or wrong corpus path fails the run
    // instead of passing.
    return count ? 0 : 1;
}
