// The photo pause's outside files: the menu movie's bytes and the photo output path.
#include "engine/base/bytes.h"
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "game/race/screen/race_photo_pause.h"

#include <exception>
#include <filesystem>

namespace kelv {

// Null stands for every failure: no reader, no file, a file of the wrong kind or a parse error.
// Only an exception, from the reader or the parser, is logged; the others are silent.
std::shared_ptr<const race::StrobeMovie> read_photo_movie(const PhotoFileRead& read) {
    if (!read) return nullptr;
    try {
        const std::optional<std::vector<std::uint8_t>> bytes = read(kRacePhotoMovie);
        if (!bytes || bytes->size() < 192 || !torv::has_magic(*bytes, "STRB")) return nullptr;
        return std::make_shared<const race::StrobeMovie>(race::StrobeMovie::parse(*bytes));
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Photo pause: %s: %s", kRacePhotoMovie, e.what());
    }
    return nullptr;
}

bool write_photo_out(const std::string& path, std::span<const std::uint8_t> jpeg) {
    std::error_code ec;
    // The status is that of the path itself and not of a link's target; a plain status call would
    // follow the link and the test below could not see it.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (!ec && std::filesystem::is_symlink(status)) {
        torv::log_message(torv::LogLevel::Warn, "Photo pause: the photo is not written to %s: it is a symbolic link",
                          path.c_str());
        return false;
    }
    // A path where nothing exists yet passes this test, so a new photo is written; folders and
    // devices are turned away.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        torv::log_message(torv::LogLevel::Warn, "Photo pause: the photo is not written to %s: it is not a regular file",
                          path.c_str());
        return false;
    }
    return torv::write_host_file(path, jpeg);
}

} // namespace kelv
