/*
 * Copies the game's save folder out of a card image into a folder on disk, and builds a card image
 * from such a folder. An import parses the image, picks the folder, checks its file names, writes
 * a sibling folder and then swaps that in by renaming. The dropped-card import scans the card
 * folder for image files and tries each through the same import until one succeeds. An export
 * gathers the files in memory and can merge them with the other folders of an existing image.
 * Parser and builder exceptions are caught here and become messages.
 */
#include "game/save/card_import.h"

#include "game/save/edition_codes.h"
#include "game/save/save_folder.h"
#include "game/save/scrambler.h"

#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/saves/memory_card.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <system_error>

namespace kelv::save {

namespace fs = std::filesystem;

namespace {

std::string path_in(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

// Removes a folder left by an earlier attempt; false when something stays there.
bool clear_path(const std::string& path) {
    // A path that was not there counts as cleared, since removing nothing is no error. The link
    // itself is examined, so a dangling link still counts as something present.
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec && !fs::exists(fs::symlink_status(path, ec));
}

// Moves the written folder over the destination; an old save is put back when that fails.
bool swap_in(const std::string& written, const std::string& destination) {
    std::error_code ec;
    const std::string old = destination + ".replaced-old-save";
    // The link's own status is used, so a dangling link at the destination is moved aside like a
    // save.
    const bool had_save = fs::exists(fs::symlink_status(destination, ec));
    if (had_save) {
        // A leftover backup would be in the way of the rename, so it goes first. It is cleared
        // just when a save stands at the destination.
        if (!clear_path(old)) return false;
        fs::rename(destination, old, ec);
        if (ec) return false;
    }
    fs::rename(written, destination, ec);
    if (ec) {
        // The destination name is free again at this point, so the old save can take it back. The
        // answer stays false whether or not this rename works.
        if (had_save) fs::rename(old, destination, ec);
        return false;
    }
    // The new save is already in place, so a backup that cannot be removed is logged and the
    // import still counts as done.
    if (had_save && !clear_path(old))
        torv::log_message(torv::LogLevel::Warn, "Cannot remove the replaced save %s", old.c_str());
    return true;
}

} // namespace

CardImport import_card(std::span<const std::uint8_t> image, const std::string& card, const std::string& prefix) {
    CardImport out;
    if (!is_card_image(image)) {
        out.message = "not a memory card image (a formatted 8 MB card, with or without its spare bytes)";
        return out;
    }
    std::vector<torv::ps2::McDir> dirs;
    try {
        dirs = torv::ps2::read_card(image);
    } catch (const std::exception& e) {
        out.message = e.what();
        return out;
    }
    const std::string folder = game_folder_name(prefix);
    const torv::ps2::McDir* wanted = nullptr;
    // Runs to the end without a break: it collects the names of all folders, and the last match
    // wins. `wanted` points into `dirs`, which must stay unchanged while it is used.
    for (const torv::ps2::McDir& dir : dirs) {
        out.folders.push_back(dir.name);
        if (dir.name == folder) wanted = &dir;
    }
    if (!wanted || !valid_product_code(prefix)) {
        out.message = "the card holds no " + folder + " folder";
        return out;
    }
    const std::string destination = path_in(card, folder);
    // A separate pass before any write, so one unusable name stops the import before the disk is
    // touched.
    for (const torv::ps2::McFile& file : wanted->files) {
        if (!is_plain_name(file.name)) {
            out.message = "cannot write " + destination + "/" + file.name;
            return out;
        }
    }
    // Written beside the destination, then swapped in whole; the sibling names are longer than
    // any card folder name, so they are never a folder of the card.
    const std::string written = destination + ".importing-new-save";
    std::error_code ec;
    // The order matters: an empty card would make the path relative to the working directory, so
    // it is refused before anything is deleted. Since the path was just cleared,
    // create_directories answering false means the folder could not be made.
    if (card.empty() || !clear_path(written) || !fs::create_directories(written, ec)) {
        out.message = "cannot write " + destination;
        return out;
    }
    for (const torv::ps2::McFile& file : wanted->files) {
        if (!torv::write_host_file(path_in(written, file.name), file.bytes)) {
            clear_path(written);
            out.message = "cannot write " + destination + "/" + file.name;
            return out;
        }
    }
    if (!swap_in(written, destination)) {
        clear_path(written);
        out.message = "cannot write " + destination;
        return out;
    }
    out.ok = true;
    out.message = std::to_string(wanted->files.size()) + " files of " + folder + " copied to " + destination;
    return out;
}

std::vector<std::uint8_t> export_card(const std::string& card, std::optional<std::span<const std::uint8_t>> existing,
                                      std::string* error, const std::string& prefix) {
    const std::string folder = game_folder_name(prefix);
    const std::string source = path_in(card, folder);
    const std::string payload = path_in(source, folder);
    // Stores the reason and returns the empty image, so each failure can be a single return.
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::vector<std::uint8_t>{};
    };
    std::error_code ec;
    // The test is for the payload, the file named like its folder; a folder without it counts as
    // no save.
    if (card.empty() || !valid_product_code(prefix) || !fs::exists(payload, ec)) return fail("no saved game in " + source);

    torv::ps2::McDir dir;
    dir.name = folder;
    for (const torv::HostDirEntry& entry : torv::host_dir_entries(source)) {
        const std::string path = path_in(source, entry.name);
        // Subfolders and other entries that are not regular files are left out, but a regular file
        // that cannot be read fails the whole export.
        if (!fs::is_regular_file(path, ec)) continue;
        auto bytes = torv::read_host_file(path);
        if (!bytes) return fail("cannot read " + path);
        dir.files.push_back({entry.name, std::move(*bytes)});
    }
    // The names come sorted; the rank puts the game's own files first.
    std::stable_sort(dir.files.begin(), dir.files.end(), [&](const torv::ps2::McFile& a, const torv::ps2::McFile& b) {
        return file_order(a.name, folder) < file_order(b.name, folder);
    });
    // The folder takes its date from the payload file, or 0 when that time cannot be read.
    dir.modified = torv::host_file_mtime(payload).value_or(0);
    try {
        std::vector<torv::ps2::McDir> dirs;
        if (existing) {
            dirs = torv::ps2::read_card(*existing);
            // Every folder of that name is dropped before the new one is appended, so the image
            // does not end up with two.
            std::erase_if(dirs, [&](const torv::ps2::McDir& d) { return d.name == folder; });
        }
        dirs.push_back(std::move(dir));
        return torv::ps2::make_card(dirs, 0);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

CardImport import_dropped_card(const std::string& card, const std::string& prefix) {
    std::error_code ec;
    // Anything at the save's path, even a dangling link, ends the call, so a save already there is
    // not replaced by a dropped image.
    if (card.empty() || fs::exists(fs::symlink_status(path_in(card, game_folder_name(prefix)), ec))) return {};
    std::vector<fs::path> images;
    for (fs::directory_iterator it(card, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, because the loop stops on `ec`: one entry whose type or size
        // cannot be read is passed over without ending the scan.
        std::error_code type_error;
        if (!it->is_regular_file(type_error)) continue;
        std::string extension = it->path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != ".ps2" && extension != ".mcd") continue;
        // Only a card's size can be a card: nothing larger is read.
        const std::uintmax_t size = it->file_size(type_error);
        if (type_error || (size != torv::ps2::kCardBareSize && size != torv::ps2::kCardSpareSize)) continue;
        images.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the choice repeatable.
    std::sort(images.begin(), images.end());
    for (const fs::path& path : images) {
        const auto bytes = torv::read_host_file(path.string());
        if (!bytes) continue;
        // An image that fails to import is passed over and its message dropped, so a card of
        // another game does not hide a later one that fits.
        CardImport answer = import_card(*bytes, card, prefix);
        if (answer.ok) {
            answer.message += " (from " + path.filename().string() + ")";
            return answer;
        }
    }
    return {};
}

} // namespace kelv::save
