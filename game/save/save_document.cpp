#include "game/save/save_document.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

namespace kelv::save {

namespace fs = std::filesystem;

namespace {

void refuse(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

std::string time_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

fs::path without_trailing_separator(const std::string& path) {
    fs::path p = path;
    return p.has_filename() ? p : p.parent_path();
}

// Copies the save folder into a new folder of the backups folder; empty on success, else
// the system's reason. The folder is named by time and by the card it came from.
std::string make_backup(const EditPlace& place, const std::string& backups, std::string& made) {
    const fs::path save_folder = without_trailing_separator(place.path);
    std::string name = save_folder.parent_path().filename().string();
    if (name.empty()) name = "save";
    fs::path target = fs::path(backups) / (time_stamp() + " " + name);
    std::error_code ec;
    for (int n = 2; fs::exists(target, ec); ++n)
        target = fs::path(backups) / (time_stamp() + " (" + std::to_string(n) + ") " + name);
    fs::create_directories(target, ec);
    if (!ec) fs::copy(save_folder, target / save_folder.filename(), fs::copy_options::recursive, ec);
    if (ec) return ec.message();
    made = target.string();
    return {};
}

} // namespace

std::optional<SaveDocument> SaveDocument::from_files(EditFiles files, const Codes& codes, const std::string& code,
                                                     std::string* why) {
    SaveDocument document;
    document.code = code;
    document.codes = codes;
    document.files_read = std::move(files);
    if (!document.decode(why)) return std::nullopt;
    document.game = document.game_read;
    return document;
}

std::optional<SaveDocument> SaveDocument::open(const EditPlace& place, const Codes& codes, const std::string& code,
                                               std::string* why) {
    auto files = read_files(place, code, why);
    if (!files) return std::nullopt;
    auto document = from_files(std::move(*files), codes, code, why);
    if (document) document->place = place;
    return document;
}

bool SaveDocument::decode(std::string* why) {
    forelap = false;
    game_read = menu::GameState();
    payload_read.clear();
    // The payload reader is not in this build.
    refuse(why, "The saved game does not read.");
    return false;
}

bool SaveDocument::changed() const { return game.options != game_read.options || game.money != game_read.money; }

std::optional<EditFiles> SaveDocument::files(std::string* why) const {
    if (!changed()) return files_read;
    // Building a changed payload needs the payload writer, which this build does not have.
    refuse(why, "the changed save did not check");
    return std::nullopt;
}

SaveDocument::WriteResult SaveDocument::write(const std::string& backups) {
    WriteResult result;
    auto answer = [&](std::string message) {
        result.message = std::move(message);
        result.backup = backup;
        return result;
    };
    if (place.path.empty()) return answer("this save has no file");
    std::string reason;
    const auto on_disk = read_files(place, code, &reason);
    if (!on_disk) return answer(reason);
    if (*on_disk != files_read)
        return answer("The save has changed since it was opened here (the game wrote it). Nothing was written.");
    const auto next = files(&reason);
    if (!next) return answer("Nothing was written: " + reason + ".");
    if (!backups.empty() && backup.empty()) {
        const std::string error = make_backup(place, backups, backup);
        if (!error.empty()) return answer("Nothing was written: the backup could not be made (" + error + ").");
    }
    if (!write_files(place, code, *next, &reason)) {
        write_files(place, code, files_read, nullptr);
        return answer("The save was not written: " + reason + ".");
    }
    const auto back = read_files(place, code, nullptr);
    if (!back || *back != *next) {
        write_files(place, code, files_read, nullptr);
        return answer("The save did not read back as written. The files were put back as they were.");
    }
    SaveDocument copy(*this);
    copy.files_read = *next;
    if (copy.decode(nullptr)) {
        copy.game = copy.game_read;
        *this = std::move(copy);
    }
    result.written = true;
    return answer({});
}

} // namespace kelv::save
