// Feeds every file of the folders (or files) named on the command line to the harness once,
// in name order, so the test suite replays the committed seeds and regression inputs without
// libFuzzer. A missing folder counts as empty: a harness may have no regressions yet.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> inputs_of(const std::filesystem::path& place) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    if (std::filesystem::is_regular_file(place, error)) {
        found.push_back(place);
    } else if (std::filesystem::is_directory(place, error)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(place))
            if (entry.is_regular_file()) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

int main(int argc, char** argv) {
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& path : inputs_of(argv[i])) {
            std::ifstream in(path, std::ios::binary | std::ios::ate);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                return 1;
            }
            const auto size = static_cast<std::size_t>(in.tellg());
            in.seekg(0);
            // Exactly the input's size, so a read one byte past it trips the sanitizer.
            std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[size ? size : 1]);
            in.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(size));
            std::fprintf(stderr, "replay %s (%zu bytes)\n", path.c_str(), size);
            LLVMFuzzerTestOneInput(data.get(), size);
            ++replayed;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    // No input at all means the folders are misnamed, and nothing was checked.
    return replayed ? 0 : 1;
}
