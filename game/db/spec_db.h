#pragma once

// The car and race database of the disc, read through the game's file namespace: the
// first sub-folder of "specdb", whose tables, label lists and string pools load on first
// request and stay (a missing file is remembered, a malformed one read again next time),
// with the player's mod cars and makers laid over them. The Forelap edition's folder is
// converted to the full game's layout as it loads (forelap.h) and takes no mod cars.
//
// Pointers handed out stay valid while the SpecDb lives; mod operations change the objects
// in place. No locks: one thread uses an instance at a time.

#include "game/db/forelap.h"
#include "game/db/mod_car_set.h"
#include "game/db/spec_files.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::db {

struct CarEntry {
    std::uint32_t id = 0;
    std::string label;
    std::string name;
    // The variation label up to its last "_".
    std::string model;
    std::uint64_t variations = 0;
};

struct CourseEntry {
    std::uint32_t id = 0;
    std::string label;
    std::string name;
};

class SpecDb {
public:
    using Read = std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>;
    using List = std::function<std::vector<std::string>(const std::string&)>;

    // `list` is used only here. Throws FormatError "This disc has no car database
    // (specdb/)." when "specdb" has no sub-folder.
    SpecDb(Read read, const List& list, std::string language, ModBuilders builders);
    ~SpecDb();
    SpecDb(const SpecDb&) = delete;
    SpecDb& operator=(const SpecDb&) = delete;

    const std::string& folder() const { return folder_; }
    const std::string& language() const { return language_; }
    bool forelap() const { return forelap_; }
    const std::vector<std::string>& table_names() const { return table_names_; }

    // Null when the file does not exist; a malformed file throws the parser's FormatError.
    Table* table(const std::string& name);
    Labels* labels(const std::string& name);
    // Counts the changes mods make to label lists already loaded; caches built over a list
    // are stale once it differs from when they were built.
    std::uint64_t label_changes() const { return label_changes_; }
    Strings* strings(const std::string& name);

    // "CARS/%016llX" of the folder, unless a mod car supplies it.
    std::optional<std::vector<std::uint8_t>> car_file(std::uint64_t id);
    // "RACES/%08X%08X" with the race table's number 35, unless a mod car supplies it.
    std::optional<std::vector<std::uint8_t>> race_file(std::uint32_t id);
    std::optional<std::vector<std::uint8_t>> mod_car_file(std::uint64_t id) const;

    // Sorted by name bytes, then id.
    std::vector<CarEntry> cars();
    // Sorted by id.
    std::vector<CourseEntry> courses();

    // Metres.
    struct WheelLayout {
        float wheelbase = 0;
        float front_track = 0;
        float rear_track = 0;
        float front_diameter = 0;
        float rear_diameter = 0;
        float front_width = 0;
        float rear_width = 0;
    };
    // The first entry of that kind in the car's "df_pt_<label>" default-parts row.
    std::optional<std::uint32_t> default_part(const std::string& label, unsigned kind);
    // From the chassis and the two tyres (default parts, else the smallest label
    // "<prefix><label>_<one character>"). Figures found before a missing one stay in `out`.
    bool car_wheels(const std::string& label, WheelLayout& out);

    void read_mod_makers(bool force);
    ModMakers* mod_makers();
    ModCars* mod_cars();
    std::optional<ModPicture> mod_picture(std::string_view path);

    void prepare_mods();
    // Labels of the cars added or removed after the enabled mods changed.
    std::vector<std::string> add_mod_cars();
    std::vector<std::string> remove_mod_cars();

    // Filled by the application from the program's name tables.
    std::map<int, std::string> makers, tuners, countries;

private:
    enum class ModsState { none, preparing, prepared };

    std::optional<std::string> mod_listing();
    void log_car_problems(const ModCars& set, std::size_t from);
    void extend_cached(const ModCars& set);

    Read read_;
    std::string folder_;
    std::string language_;
    bool forelap_ = false;
    std::vector<std::string> table_names_;
    std::map<std::string, std::optional<Table>> tables_;
    std::map<std::string, std::optional<Labels>> labels_;
    std::uint64_t label_changes_ = 0;
    std::map<std::string, std::optional<Strings>> strings_;
    std::unique_ptr<ModCars> mod_cars_;
    std::unique_ptr<ModMakers> mod_makers_;
    ModsState mods_state_ = ModsState::none;
    ModBuilders builders_;
};

// Mod file paths, with "/" or "\" as separators. Where the file name starts (0 without a
// separator).
std::size_t mod_file_name_at(std::string_view path);
// True when the path holds "/<folder>/".
bool mod_file_in(std::string_view path, std::string_view folder);
// The path's folder with a last component `folder` taken off: mods/m1/cars/a.ini and
// mods/m1/a.ini with "cars" both give mods/m1/.
std::string mod_folder_of(const std::string& path, std::string_view folder);

// One line of the mod file list "mods/.cars": the mod's id, a tab, the file's host path.
struct ModListEntry {
    std::string_view mod;
    std::string_view path;
};
// The list's lines in order; empty lines and lines without a tab are skipped. The views
// point into `list`.
std::vector<ModListEntry> mod_list_entries(std::string_view list);

} // namespace kelv::db
