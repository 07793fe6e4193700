/*
 * Keeps the replay play list in its own folder on the card. folder() decides whether there is a
 * usable card and prefix, and the other calls build on its answer, an empty path meaning none. The
 * byte format is left to the play list coder.
 */
#include "game/save/replay_list.h"

#include "engine/base/file.h"
#include "game/save/edition_codes.h"
#include "game/save/play_list.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace kelv::save {
namespace {

namespace fs = std::filesystem;

bool regular_file(const std::string& path) {
    // Taking the error code makes a path that cannot be examined answer false instead of throwing.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

} // namespace

ReplayList::ReplayList(std::string card, DiscReader reader, std::string prefix)
    : card_(std::move(card)), prefix_(std::move(prefix)), reader_(std::move(reader)) {}

std::string ReplayList::folder() const {
    if (card_.empty() || !valid_product_code(prefix_)) return {};
    return card_ + "/" + prefix_ + "LSTRPLAY";
}

bool ReplayList::exists() const {
    const std::string dir = folder();
    return !dir.empty() && regular_file(dir + "/" + prefix_ + "LSTRPLAY");
}

Result ReplayList::load(std::vector<std::uint64_t>& keys) const {
    keys.clear();
    const std::string dir = folder();
    if (dir.empty()) return Result::NO_CARD;
    if (!exists()) return Result::FILE_NOT_FOUND;
    const auto bytes = torv::read_host_file_start(dir + "/" + prefix_ + "LSTRPLAY", kPlayListSize);
    if (!bytes) return Result::INVALID_FILE;
    // Decoded into a separate value, so `keys` stays empty when the file is refused.
    auto decoded = decode_play_list(*bytes);
    if (!decoded) return Result::INVALID_FILE;
    keys = std::move(*decoded);
    return Result::OK;
}

Result ReplayList::save(const std::vector<std::uint64_t>& keys, const std::string& title) const {
    const std::string dir = folder();
    if (dir.empty()) return Result::NO_CARD;
    // A folder made here stays behind if writing the list then fails.
    if (!torv::host_is_directory(dir) && !torv::host_make_dir(dir)) return Result::DEVICE_ERROR;
    if (!torv::write_host_file(dir + "/" + prefix_ + "LSTRPLAY", encode_play_list(keys))) return Result::DEVICE_ERROR;
    // Comes after the list and has no say in the result: once the list is written, the answer is
    // OK.
    write_replay_icons(dir, reader_, "icon/VX4_Playlist_replay.ico", title, true);
    return Result::OK;
}

Result ReplayList::remove() const {
    const std::string dir = folder();
    if (dir.empty()) return Result::NO_CARD;
    std::error_code ec;
    // Removing a folder that is not there sets no error, so that answers OK too.
    fs::remove_all(dir, ec);
    return ec ? Result::DEVICE_ERROR : Result::OK;
}

} // namespace kelv::save
