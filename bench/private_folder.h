#pragma once

// A folder of the benchmark program's own under the system's temporary folder, made on first
// use and removed with everything in it when the program exits, so inputs a benchmark writes
// are never shared with another run or left behind.

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace kelv::bench {

inline const std::filesystem::path& private_folder() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string pattern = (std::filesystem::temp_directory_path() / "kelv-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data())) path = pattern;
        }
        ~Folder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    };
    static Folder folder;
    return folder.path;
}

} // namespace kelv::bench
