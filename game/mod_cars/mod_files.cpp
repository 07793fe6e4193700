/*
 * Reads mod files from the host's disk with a size bound. A picture has to resolve to a place
 * under the mods folder and a refusal throws; a definition file is opened by its path as given and
 * a refusal is an empty optional, so callers handle the two differently.
 */
#include "game/mod_cars/mod_files.h"

#include "engine/base/error.h"
#include "engine/base/file.h"
#include "engine/vfs/host_tree.h"

#include <filesystem>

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
    // The size from the file system can be out of date by the time the bytes are read, so the read
    // asks for one byte above the limit: 33554433 bytes back means too large, where a read of
    // exactly the limit could not tell.
    std::optional<std::vector<std::uint8_t>> bytes = torv::read_host_file_start(real, kMaxModFile + 1);
    if (!bytes || bytes->size() > kMaxModFile) throw torv::FormatError("not read");
    return std::move(*bytes);
}

std::optional<std::vector<std::uint8_t>> read_mod_definition(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || std::filesystem::is_directory(status) || std::filesystem::is_fifo(status) ||
        std::filesystem::is_socket(status))
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes = torv::read_host_file_start(path, kMaxModDefinition + 1);
    if (bytes && bytes->size() > kMaxModDefinition) return std::nullopt;
    return bytes;
}

} // namespace kelv::db
