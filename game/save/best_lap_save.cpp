#include "game/save/best_lap_save.h"

#include "engine/base/file.h"

namespace kelv::save {

BestLapResult write_best_lap(const std::string& card, const std::string& folder_code, const DiscReader&,
                             std::span<const std::uint8_t> data, const ReplayParticulars&, const std::string&,
                             const std::string&, const std::string& folder_name, std::string* written) {
    const std::string folder = folder_code + folder_name;
    if (card.empty() || folder.empty() || folder == "." || folder.find("..") != std::string::npos ||
        folder.find('/') != std::string::npos || folder.find('\\') != std::string::npos ||
        folder.find('\0') != std::string::npos)
        return BestLapResult::bad_folder;
    const std::string path = card + "/" + folder;
    if (!torv::host_is_directory(path) && !torv::host_make_dir(path)) return BestLapResult::cannot_write;
    if (!torv::write_host_file(path + "/" + folder, data)) return BestLapResult::cannot_write;
    if (written) *written = folder;
    return BestLapResult::ok;
}

std::string result_name(BestLapResult result) {
    switch (result) {
    case BestLapResult::ok: return "OK";
    case BestLapResult::bad_folder: return "bad folder name";
    case BestLapResult::cannot_write: return "cannot write";
    }
    return "unknown";
}

} // namespace kelv::save
