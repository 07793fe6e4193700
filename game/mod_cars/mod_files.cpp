#include "game/mod_cars/mod_files.h"

#include "engine/base/error.h"
#include "engine/vfs/host_tree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kelv::db {

std::vector<std::uint8_t> read_mod_file(const std::string& mods_folder, const std::string& path) {
    const std::string root = mods_folder.empty() ? std::string() : torv::host_real_path(mods_folder);
    const std::string real = path.empty() ? std::string() : torv::host_real_path(path);
    std::error_code error;
    if (root.empty() || real.empty() || !torv::real_path_below(root, real) ||
        !std::filesystem::is_regular_file(real, error))
        throw torv::FormatError("not read");
    const auto size = std::filesystem::file_size(real, error);
    if (error || size > kMaxModFile) throw torv::FormatError("not read");
    std::ifstream in(real, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw torv::FormatError("not read");
    if (bytes.size() > kMaxModFile) throw torv::FormatError("not read");
    return bytes;
}

std::optional<std::vector<std::uint8_t>> read_mod_definition(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || std::filesystem::is_directory(status) || std::filesystem::is_fifo(status) ||
        std::filesystem::is_socket(status))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::vector<char> chunk(64 * 1024);
    while (bytes.size() <= kMaxModDefinition) {
        const std::size_t want = std::min(chunk.size(), kMaxModDefinition + 1 - bytes.size());
        in.read(chunk.data(), static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(in.gcount());
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        if (got < want) break;
    }
    if (in.bad() || bytes.size() > kMaxModDefinition) return std::nullopt;
    return bytes;
}

} // namespace kelv::db
