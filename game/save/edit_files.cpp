#include "game/save/edit_files.h"

#include "game/save/save_folder.h"

#include "engine/base/file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kelv::save {

namespace fs = std::filesystem;

namespace {

void refuse(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt; // a folder opens but never reads
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// A crash leaves the target whole and old or whole and new.
bool write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes, std::string* why) {
    const std::string name = path.filename().string();
    torv::HostWriteError error;
    if (torv::write_host_file(path.string(), bytes, &error)) return true;
    if (error.replacing) refuse(why, "cannot replace " + name + ": " + error.reason);
    else refuse(why, "cannot write " + name + " (is the disk full, or the folder read-only?)");
    return false;
}

} // namespace

std::optional<EditFiles> read_files(const EditPlace& place, const std::string& code, std::string* why) {
    if (place.kind != 0) {
        refuse(why, "The memory card image cannot be read.");
        return std::nullopt;
    }
    const std::string folder = game_folder_name(code);
    auto payload = read_file(fs::path(place.path) / folder);
    if (!payload) {
        refuse(why, "The save's file " + folder + " cannot be read.");
        return std::nullopt;
    }
    auto garage = read_file(fs::path(place.path) / "garage");
    if (!garage) {
        refuse(why, "The save's garage file cannot be read.");
        return std::nullopt;
    }
    return EditFiles{std::move(*payload), std::move(*garage)};
}

bool write_files(const EditPlace& place, const std::string& code, const EditFiles& files, std::string* why) {
    if (place.kind != 0) {
        refuse(why, "the memory card image cannot be read");
        return false;
    }
    const fs::path garage = fs::path(place.path) / "garage";
    const auto old_garage = read_file(garage);
    if ((!old_garage || *old_garage != files.garage) && !write_file(garage, files.garage, why)) return false;
    return write_file(fs::path(place.path) / game_folder_name(code), files.payload, why);
}

} // namespace kelv::save
