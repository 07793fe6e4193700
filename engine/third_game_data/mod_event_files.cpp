/*
 * Reads mod event files and adds their events to the database. Each file's bytes go through
 * parse_mod_event, then its mod, path and picture paths are filled in and add_mod_event builds the
 * rows. A refusal from either step goes to the log and the database's error list, and the loop
 * moves on to the next file.
 */
#include "engine/base/file.h"
#include "engine/base/log.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/mod_content.h"
#include "engine/third_game_data/mod_event_rows.h"

namespace torv::data {
namespace {

// Pictures and icons of an event file: relative to the mod folder from its "events/" folder.
std::string mod_path(const std::string& file, const std::string& named) {
    if (named.empty() || named.front() == '/' || named.find("://") != std::string::npos) return named;
    const std::size_t slash = file.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    constexpr std::string_view kEvents = "/events/";
    // "mods/a/events/" loses its last 7 characters and becomes "mods/a/"; the '/' before "events"
    // stays so the name can be appended.
    if (folder.size() >= kEvents.size() && folder.compare(folder.size() - kEvents.size(), kEvents.size(), kEvents) == 0)
        folder.resize(folder.size() - (kEvents.size() - 1));
    return folder + named;
}

} // namespace

void load_mod_event_files(CarDatabase& db, const std::vector<std::string>& paths, const std::string& mod) {
    bool added = false;
    const VariantRecordBuilder variants = db.variant_builder();
    for (const std::string& path : paths) {
        const auto bytes = read_host_file(path);
        if (!bytes) {
            db.add_mod_car_error(path + ": cannot read");
            continue;
        }
        const std::size_t slash = path.rfind('/');
        std::string label = slash == std::string::npos ? path : path.substr(slash + 1);
        // Drops the last four characters, so "cup.ini" gives the label "cup".
        if (label.size() >= 4) label.resize(label.size() - 4);
        std::string error;
        std::vector<std::string> warnings;
        auto def = parse_mod_event(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), label,
                                   &error, &warnings);
        for (const std::string& warning : warnings)
            log_message(LogLevel::Warn, "Mod event %s: %s", path.c_str(), warning.c_str());
        if (def) {
            def->mod = mod;
            def->path = path;
            def->picture = mod_path(path, def->picture);
            def->icon = mod_path(path, def->icon);
            // Whichever step refuses has filled in the error, so both share the report below.
            if (add_mod_event(db, *def, &error, variants)) {
                added = true;
                continue;
            }
        }
        log_message(LogLevel::Warn, "Mod event %s: %s", path.c_str(), error.c_str());
        db.add_mod_car_error(path + ": " + error);
    }
    // One decode serves all the added events and is skipped when there are none.
    if (added) db.decode();
}

} // namespace torv::data
