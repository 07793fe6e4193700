#pragma once

// A folder of the harness's own under the system's temporary folder, made on first use; the
// harness empties what it puts there at the start of each input.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelv::fuzz {

inline const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelv-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return path;
}

} // namespace kelv::fuzz
