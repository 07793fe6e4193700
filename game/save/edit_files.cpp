/*
 * Locates a saved game the player points at, reads its files for editing and writes them back.
 * edit_place turns the picked path into an EditPlace of kind 0, a save folder, or kind 1, a card
 * image; read_files and write_files branch on that kind. The same product code must be given
 * throughout, since it yields the name shared by the save folder and its main file. Forelap saves
 * consist of that one file, while the others also have a "garage" file.
 */
#include "game/save/edit_files.h"

#include "game/save/card_rewrite.h"
#include "game/save/edition_codes.h"
#include "game/save/save_folder.h"

#include "engine/base/file.h"
#include "engine/saves/memory_card.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace kelv::save {

namespace fs = std::filesystem;

namespace {

void refuse(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    std::error_code ec;
    // The error_code overload keeps a bad path from throwing; it simply counts as no regular file.
    if (!fs::is_regular_file(path, ec)) return std::nullopt; // a folder opens but never reads
    return torv::read_host_file(path.string());
}

// A crash leaves the target whole and old or whole and new.
bool write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes, std::string* why) {
    const std::string name = path.filename().string();
    torv::HostWriteError error;
    if (torv::write_host_file(path.string(), bytes, &error)) return true;
    // `replacing` separates a failure to put the new file in the old one's place, which has its
    // own reason, from a failure to write it at all.
    if (error.replacing) refuse(why, "cannot replace " + name + ": " + error.reason);
    else refuse(why, "cannot write " + name + " (is the disk full, or the folder read-only?)");
    return false;
}

// The save folder's name; empty for a code that names no edition.
std::string folder_of(const std::string& code) { return valid_product_code(code) ? game_folder_name(code) : std::string(); }

const std::string kEarlierBuild =
    "This saved game was written by an earlier build in another format: load it in the game and save once to bring "
    "it up to date.";

std::optional<EditFiles> read_card_files(const EditPlace& place, const std::string& code, const std::string& folder,
                                         std::string* why) {
    const auto image = read_file(place.path);
    if (!image) {
        refuse(why, "The memory card image cannot be read.");
        return std::nullopt;
    }
    std::vector<torv::ps2::McDir> dirs;
    try {
        dirs = torv::ps2::read_card(*image);
    } catch (const std::exception& e) {
        refuse(why, std::string("The memory card image does not read: ") + e.what());
        return std::nullopt;
    }
    // This pointer and the two below lead into `dirs`, which must stay alive and unchanged until
    // the answer has copied the bytes.
    const torv::ps2::McDir* dir = nullptr;
    for (const auto& d : dirs)
        if (!folder.empty() && d.name == folder) {
            dir = &d;
            break;
        }
    if (!dir) {
        refuse(why, "The card holds no " + folder + ".");
        return std::nullopt;
    }
    const bool forelap = is_forelap_product(code);
    const std::vector<std::uint8_t>* payload = nullptr;
    const std::vector<std::uint8_t>* garage = nullptr;
    for (const auto& f : dir->files) {
        if (f.name == folder) payload = &f.bytes;
        // The garage file is looked for only outside Forelap, so a Forelap save is accepted
        // without it.
        if (!forelap && f.name == "garage") garage = &f.bytes;
    }
    if (payload && (forelap || garage)) return EditFiles{*payload, forelap ? std::vector<std::uint8_t>() : *garage};
    // The payload is tested for null before it is dereferenced. An earlier Japanese save gets
    // advice on how to update it; other cases are told that a file is missing.
    refuse(why, payload && is_earlier_japan_save(code, *payload) ? kEarlierBuild
                                                                 : std::string("The saved game on the card lacks a file."));
    return std::nullopt;
}

} // namespace

std::optional<EditPlace> edit_place(const std::string& path, const std::string& code, std::string* why) {
    // Empty for an invalid code. The tests below then check for that first, because picked / ""
    // would name the picked path itself.
    const std::string folder = folder_of(code);
    std::error_code ec;
    const fs::path picked = path;
    const auto status = fs::status(picked, ec);
    if (!path.empty() && fs::is_directory(status)) {
        // The player may pick the save folder or the folder above it. With folder "X", picking
        // "a/X" finds "a/X/X" here, and picking "a" finds "a/X/X" in the next test; both lead to
        // the place "a/X".
        if (!folder.empty() && fs::is_regular_file(picked / folder, ec)) return EditPlace{0, path};
        if (!folder.empty() && fs::is_regular_file(picked / folder / folder, ec))
            return EditPlace{0, (picked / folder).string()};
        refuse(why, "That folder holds no saved game of this disc (" + folder + ").");
        return std::nullopt;
    }
    if (path.empty() || !fs::is_regular_file(status)) {
        refuse(why, "There is no such file.");
        return std::nullopt;
    }
    // The main file itself was picked, so the place is the folder around it. Only the file's name
    // is checked here; its contents are left to read_files.
    if (!folder.empty() && picked.filename() == folder) return EditPlace{0, picked.parent_path().string()};
    const auto bytes = read_file(picked);
    if (bytes && torv::ps2::is_card_image(*bytes)) {
        std::vector<torv::ps2::McDir> dirs;
        try {
            dirs = torv::ps2::read_card(*bytes);
        } catch (const std::exception& e) {
            refuse(why, std::string("That memory card image does not read: ") + e.what());
            return std::nullopt;
        }
        // Finding the folder is enough here; a file missing from it is reported later by
        // read_files.
        for (const auto& d : dirs)
            if (!folder.empty() && d.name == folder) return EditPlace{1, path};
        refuse(why, "That memory card image holds no saved game of this disc (" + folder + ").");
        return std::nullopt;
    }
    refuse(why, "That is neither a memory card image nor a saved game of this disc (" + folder + ").");
    return std::nullopt;
}

std::optional<EditFiles> read_files(const EditPlace& place, const std::string& code, std::string* why) {
    const std::string folder = folder_of(code);
    if (place.kind == 1) return read_card_files(place, code, folder, why);
    // An empty folder name is treated like an unreadable file, so both end in the refusal below.
    auto payload = folder.empty() ? std::nullopt : read_file(fs::path(place.path) / folder);
    if (!payload) {
        refuse(why, "The save's file " + folder + " cannot be read.");
        return std::nullopt;
    }
    if (is_forelap_product(code)) return EditFiles{std::move(*payload), {}};
    auto garage = read_file(fs::path(place.path) / "garage");
    if (!garage) {
        // The payload was read first because it decides the wording: a missing garage file in an
        // earlier Japanese save calls for the update advice.
        refuse(why, is_earlier_japan_save(code, *payload) ? kEarlierBuild : std::string("The save's garage file cannot be read."));
        return std::nullopt;
    }
    return EditFiles{std::move(*payload), std::move(*garage)};
}

bool write_files(const EditPlace& place, const std::string& code, const EditFiles& files, std::string* why) {
    const std::string folder = folder_of(code);
    const bool forelap = is_forelap_product(code);
    // On a card both files are replaced in the copy in memory and the image is written once, so a
    // refusal of either leaves the card file as it was.
    if (place.kind == 1) {
        auto image = read_file(place.path);
        if (!image) {
            refuse(why, "the memory card image cannot be read");
            return false;
        }
        if (!forelap) {
            // replace_in_card keeps the card's layout and refuses new bytes of another length, so
            // the edited files must keep their sizes.
            image = replace_in_card(*image, folder, "garage", files.garage, why);
            if (!image) return false;
        }
        // Works on the image that already holds the new garage file; starting from the file on
        // disk again would lose that change.
        image = replace_in_card(*image, folder, folder, files.payload, why);
        // When the image is empty, replace_in_card has already given the reason.
        return image && write_file(place.path, *image, why);
    }
    if (folder.empty()) {
        refuse(why, "The save's file " + folder + " cannot be read.");
        return false;
    }
    if (!forelap) {
        const fs::path garage = fs::path(place.path) / "garage";
        const auto old_garage = read_file(garage);
        // The garage file is written only when its bytes differ or the old one cannot be read. It
        // goes first, and a failure returns before the payload is touched.
        if ((!old_garage || *old_garage != files.garage) && !write_file(garage, files.garage, why)) return false;
    }
    return write_file(fs::path(place.path) / folder, files.payload, why);
}

} // namespace kelv::save
