/*
 * Checks relative paths part by part and writes files below folders it creates on the way.
 * leaves_folder does not touch the file system, and write_output does not call it, so callers do
 * the check themselves.
 */
#include "tool/output_folder.h"

#include "engine/base/file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kelvtool {

bool leaves_folder(std::string_view path) {
    if (path.empty() || path.front() == '/') return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // An empty part comes from a doubled or trailing slash: "a//b" and "a/" return true, as
        // does "a/../b", while "a/b" reaches its last part and returns false.
        if (part.empty() || part == "..") return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

bool write_output(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    if (torv::write_host_file(path, bytes)) return true;
    std::fprintf(stderr, "error: cannot write %s\n", path.c_str());
    return false;
}

} // namespace kelvtool
