#include "game/mod_cars/mod_files.h"

#include "engine/base/error.h"
#include "engine/vfs/host_tree.h"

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

} // namespace kelv::db
