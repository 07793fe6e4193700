#pragma once

// A folder of the harness's own under the system's temporary folder, made on first use; the
// harness empties what it puts there at the start of each input (emptied_scratch_folder). And a
// plain write of a file there, its folders made: the host writer's flush to the disk would slow
// every run.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelv::fuzz {

inline const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelv-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return path;
}

// The folder `name` of the scratch folder, emptied and made again; aborts when it cannot be made.
inline std::filesystem::path emptied_scratch_folder(const std::string& name) {
    const std::filesystem::path path = scratch_folder() / name;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::error_code failed;
    std::filesystem::create_directories(path, failed);
    if (failed) std::abort();
    return path;
}

// Aborts when the file cannot be written.
inline void write_scratch_file(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) std::abort();
}

} // namespace kelv::fuzz
