#pragma once

// The player's mod cars and mod makers as the car database merges them: the set of rows,
// labels, texts and files the cars add, with one status per car file, and the makers.
//
// The operations on a set's own data (merge, remove, extend, the file and picture
// lookups) are defined here in the header: the database lays the set over its tables
// through them. What builds a set lives in game/mod_cars, which reads the database and so
// links kelv_db, never the other way; the database is handed the builders (ModBuilders).
//
// A set is used by the thread that owns its database.

#include "engine/base/bytes.h"
#include "engine/base/text.h"
#include "game/db/spec_files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::db {

class SpecDb;

// mod_folder_of is the database's path function; declared again here so the lookups below
// need no database header.
std::string mod_folder_of(const std::string& path, std::string_view folder);

// The answer of a picture lookup: the disc picture that substitutes (and gives the size),
// then the host file of the mod's own picture; either may be empty.
using ModPicture = std::pair<std::string, std::string>;

// A tyre size: width in millimetres / 5, aspect ratio in percent / 5, rim in tenths of an inch.
struct TireCode {
    std::uint8_t width = 0;
    std::uint8_t aspect = 0;
    std::uint8_t rim = 0;
    bool operator==(const TireCode&) const = default;
};

// One mod car file's definition (game/mod_cars/mod_car_file.h reads it).
struct ModCarDef {
    // One paint of the car's own body; `name` is the key as written.
    struct Paint {
        std::string name;
        std::uint8_t r = 0;
        std::uint8_t g = 0;
        std::uint8_t b = 0;
        bool operator==(const Paint&) const = default;
    };
    // A raw override of a byte range in one of the car's own rows; `type` is 'b' u8, 'h' u16,
    // 'i' u32 or 'f' f32.
    struct Poke {
        std::string table;
        std::uint64_t offset = 0;
        char type = 'b';
        double value = 0;
        bool operator==(const Poke&) const = default;
    };

    std::string label;
    std::string name;
    // By name or key; the builder resolves it.
    std::string maker;
    // The disc car whose rows the car is built from.
    std::string donor;
    // The disc car whose body the car wears; empty: the donor's.
    std::string model;
    // A records file beside the car file, and the car's label in it (empty: `label`).
    std::string records;
    std::string model_name;
    // Made from its records file: the donor is not a disc car (set by the car set).
    bool imported = false;
    std::string mod;
    std::string path;
    std::optional<std::uint16_t> year;
    std::optional<std::uint32_t> price;
    // 0 normal, 1 racing, 2 tuning, 3 concept.
    std::optional<std::uint8_t> category;
    // The dealers sell the car new.
    bool for_sale = true;
    // A worn disc body is fitted to the car's dimensions.
    bool fit_body = true;
    std::optional<std::uint16_t> weight_kg;
    std::optional<std::uint16_t> length_mm;
    std::optional<std::uint16_t> width_mm;
    std::optional<std::uint16_t> height_mm;
    std::optional<std::uint16_t> wheelbase_mm;
    std::optional<std::uint16_t> front_track_mm;
    std::optional<std::uint16_t> rear_track_mm;
    std::optional<std::uint16_t> ride_height_mm;
    std::optional<std::uint8_t> front_weight_pct;
    std::optional<float> cd;
    std::optional<float> frontal_area_m2;
    bool scale_suspension = true;
    bool scale_brakes = true;
    bool electric = false;
    std::optional<float> power_kw;
    std::optional<float> torque_nm;
    std::optional<float> max_rpm;
    std::optional<float> idle_rpm;
    std::optional<float> rated_kw;
    // (rpm, newton metres), at most 24, in file order.
    std::vector<std::pair<float, float>> curve;
    std::optional<std::uint8_t> output_pct;
    std::optional<std::uint16_t> sound_id;
    std::string layout;
    std::string aspiration;
    std::string displacement;
    // 0 FR, 1 FF, 2 AWD, 3 MR, 4 RR.
    std::optional<std::uint8_t> drive;
    std::optional<std::uint8_t> front_torque_pct;
    // Forward ratios, at most 11.
    std::vector<float> gears;
    std::optional<float> final_drive;
    std::optional<float> reverse;
    std::optional<TireCode> front_tire;
    std::optional<TireCode> rear_tire;
    std::optional<float> grip_pct;
    // The car's own body files, relative to the mod's folder; times are day, evening, night.
    std::string model_file;
    std::string model_menu;
    std::string model_race;
    std::array<std::string, 3> model_times;
    std::string wheel;
    // The own body's vertical offset, millimetres.
    float lower_mm = 0;
    // At most 64.
    std::vector<Paint> paints;
    std::string description;
    std::string picture;
    std::string thumb;
    std::string logo;
    // Race labels, lower case, whose opponent pools may hold the car.
    std::vector<std::string> races;
    std::vector<Poke> pokes;

    bool operator==(const ModCarDef&) const = default;

    // The mod's folder, ending in a separator: the car file's folder without a last "cars".
    std::string folder() const { return mod_folder_of(path, "cars"); }
    // The host path of the body file to use: for menus the menu file, the general one, the
    // race one, then the times in order; for races the time's file (time clamped to 0..2),
    // the race one, the general one, the times, then the menu file. Empty without one, and
    // when the first file named is absolute or holds ".." (later ones are not tried).
    std::string model_path(bool menu, int time) const {
        const int t = time < 0 ? 0 : time > 2 ? 2 : time;
        const std::string* menus[] = {&model_menu, &model_file, &model_race,
                                      &model_times[0], &model_times[1], &model_times[2]};
        const std::string* races[] = {&model_times[static_cast<std::size_t>(t)], &model_race, &model_file,
                                      &model_times[0], &model_times[1], &model_times[2], &model_menu};
        const std::string* chosen = nullptr;
        if (menu) {
            for (const std::string* c : menus)
                if (!chosen && !c->empty()) chosen = c;
        } else {
            for (const std::string* c : races)
                if (!chosen && !c->empty()) chosen = c;
        }
        if (!chosen || chosen->starts_with('/') || chosen->find("..") != std::string::npos) return {};
        return folder() + *chosen;
    }
};

// The report of one car file; an empty error means the car is in the game.
struct ModCarStatus {
    std::string mod;
    std::string path;
    std::string label;
    std::string name;
    std::string donor;
    std::string error;
    std::vector<std::string> warnings;
};

class ModCars {
public:
    // How a car's rows of the per-language VARIATION tables are made from its body car's.
    struct PaintGroup {
        // The body car's variation id whose rows are copied, and the id of the new rows.
        std::uint32_t variation_index = 0;
        std::uint32_t variation_id = 0;
        // The floats at bytes 16, 20, 24 and 28 of a row.
        std::array<float, 4> scale{};
        // Bytes 32..35, written only when has_frontal_area.
        float frontal_area = 0;
        bool has_frontal_area = false;
        // r, g, b per paint of the car's own body; empty when it has none.
        std::vector<std::uint8_t> colours;
        // Per VARIATION table, the string index of each paint's name.
        std::map<std::string, std::vector<std::uint32_t>> paint_names;
    };
    // What one built car added.
    struct Owned {
        std::map<std::string, std::vector<std::uint32_t>> rows;
        std::map<std::string, std::vector<std::string>> labels;
        std::vector<std::uint32_t> variation_ids;
        std::vector<std::uint64_t> car_ids;
        std::vector<std::uint32_t> opponent_ids;
    };
    // What remove took out; rows under "VARIATION" stand for every table named VARIATION*.
    struct Removed {
        std::map<std::string, std::set<std::uint32_t>> rows;
        std::map<std::string, std::set<std::string>> labels;
        std::vector<std::string> cars;

        // Whether a label entry is a removed car's. A VARIATION* label is the body car's own
        // text, which the disc and other cars wearing that body carry too: there the entry's id
        // must be a removed one as well.
        bool holds(const std::string& name, const std::string& label, std::uint32_t id) const {
            auto texts = labels.find(name);
            if (texts == labels.end() || !texts->second.count(label)) return false;
            if (!name.starts_with("VARIATION")) return true;
            if (auto ids = rows.find(name); ids != rows.end() && ids->second.count(id)) return true;
            auto paints = rows.find("VARIATION");
            return paints != rows.end() && paints->second.count(id) > 0;
        }
    };

    std::vector<ModCarStatus> statuses;
    std::map<std::string, ModCarDef> defs;
    std::map<std::string, std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>> added_rows;
    std::map<std::string, std::vector<std::pair<std::string, std::uint32_t>>> added_labels;
    std::map<std::string, std::vector<std::string>> added_strings;
    std::map<std::string, std::uint64_t> pool_sizes;
    std::vector<PaintGroup> paint_groups;
    std::map<std::uint64_t, std::vector<std::uint8_t>> car_files;
    std::map<std::uint32_t, std::vector<std::uint8_t>> race_files;
    std::map<std::string, Owned> owned;

    void merge(ModCars&& other) {
        for (auto& s : other.statuses) statuses.push_back(std::move(s));
        for (auto& [label, def] : other.defs) defs[label] = std::move(def);
        for (auto& [name, rows] : other.added_rows) {
            auto& mine = added_rows[name];
            for (auto& r : rows) mine.push_back(std::move(r));
        }
        for (auto& [name, labels] : other.added_labels) {
            auto& mine = added_labels[name];
            for (auto& l : labels) mine.push_back(std::move(l));
        }
        for (auto& [name, texts] : other.added_strings) {
            auto size = other.pool_sizes.find(name);
            if (size == other.pool_sizes.end()) continue;
            auto own = pool_sizes.find(name);
            if (own == pool_sizes.end()) {
                pool_sizes[name] = size->second;
                added_strings[name] = std::move(texts);
                continue;
            }
            auto& mine = added_strings[name];
            if (size->second == own->second + mine.size())
                for (auto& t : texts) mine.push_back(std::move(t));
        }
        for (auto& [name, size] : other.pool_sizes) pool_sizes.emplace(name, size);
        for (auto& g : other.paint_groups) paint_groups.push_back(std::move(g));
        for (auto& [id, file] : other.car_files) car_files[id] = std::move(file);
        for (auto& [id, file] : other.race_files) race_files[id] = std::move(file);
        for (auto& [label, o] : other.owned) owned[label] = std::move(o);
    }

    Removed remove(const std::set<std::string>& paths) {
        Removed removed;
        std::set<std::string> gone;
        for (const auto& s : statuses)
            if (s.error.empty() && paths.count(s.path)) gone.insert(s.label);
        std::set<std::uint32_t> opponents;
        for (const std::string& label : gone) {
            auto it = owned.find(label);
            if (it == owned.end()) continue;
            removed.cars.push_back(label);
            for (const auto& [name, ids] : it->second.rows) removed.rows[name].insert(ids.begin(), ids.end());
            for (const auto& [name, labels] : it->second.labels) removed.labels[name].insert(labels.begin(), labels.end());
            if (!it->second.variation_ids.empty())
                removed.rows["VARIATION"].insert(it->second.variation_ids.begin(), it->second.variation_ids.end());
            for (std::uint64_t id : it->second.car_ids) car_files.erase(id);
            opponents.insert(it->second.opponent_ids.begin(), it->second.opponent_ids.end());
            defs.erase(label);
            owned.erase(it);
        }
        for (auto& [name, rows] : added_rows) {
            auto ids = removed.rows.find(name);
            if (ids == removed.rows.end()) continue;
            std::erase_if(rows, [&](const auto& r) { return ids->second.count(r.first) > 0; });
        }
        for (auto& entry : added_labels) {
            const std::string& name = entry.first;
            std::erase_if(entry.second, [&](const auto& l) { return removed.holds(name, l.first, l.second); });
        }
        if (auto ids = removed.rows.find("VARIATION"); ids != removed.rows.end())
            std::erase_if(paint_groups, [&](const PaintGroup& g) { return ids->second.count(g.variation_id) > 0; });
        for (auto& [id, file] : race_files) drop_opponents(file, opponents);
        std::erase_if(statuses, [&](const ModCarStatus& s) { return paths.count(s.path) > 0; });
        return removed;
    }

    // Labels of the cars that were built, in status order.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& s : statuses)
            if (s.error.empty()) out.push_back(s.label);
        return out;
    }

    // A VARIATION* table also gains each paint group's rows, copied from the table's own rows
    // of the group's body variation.
    void extend(const std::string& name, Table& table) const {
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> rows;
        if (auto it = added_rows.find(name); it != added_rows.end()) rows = it->second;
        if (name.starts_with("VARIATION"))
            for (const PaintGroup& g : paint_groups) paint_rows(name, table, g, rows);
        if (!rows.empty()) table.add_rows(std::move(rows));
    }
    void extend(const std::string& name, Labels& labels) const {
        if (auto it = added_labels.find(name); it != added_labels.end())
            labels.entries.insert(labels.entries.end(), it->second.begin(), it->second.end());
    }
    // Only a pool that still has the size the set's texts are numbered from.
    void extend(const std::string& name, Strings& strings) const {
        auto texts = added_strings.find(name);
        auto size = pool_sizes.find(name);
        if (texts == added_strings.end() || size == pool_sizes.end() || strings.texts.size() != size->second) return;
        strings.texts.insert(strings.texts.end(), texts->second.begin(), texts->second.end());
    }

    std::optional<std::vector<std::uint8_t>> car_file(std::uint64_t id) const {
        auto it = car_files.find(id);
        if (it == car_files.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::vector<std::uint8_t>> race_file(std::uint32_t id) const {
        auto it = race_files.find(id);
        if (it == race_files.end()) return std::nullopt;
        return it->second;
    }

    const ModCarDef* def(const std::string& label) const {
        auto it = defs.find(label);
        return it == defs.end() ? nullptr : &it->second;
    }

    // A mod car's picture for a disc picture path ("piece/<kind>/<label>.img", or behind
    // "image/" with ".png").
    std::optional<ModPicture> picture(std::string_view path) const {
        while (path.starts_with('/')) path.remove_prefix(1);
        std::string prefix;
        std::string_view extension = ".img";
        if (path.starts_with("image/")) {
            path.remove_prefix(6);
            prefix = "image/";
            extension = ".png";
        }
        if (!path.starts_with("piece/") || path.size() <= 9 || !path.ends_with(extension)) return std::nullopt;
        const std::string_view rest = path.substr(6);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string kind(rest.substr(0, slash));
        std::string_view label = rest.substr(slash + 1);
        if (label.size() >= 4) label.remove_suffix(4);
        const ModCarDef* d = def(std::string(label));
        if (!d) return std::nullopt;
        const std::string* field = kind == "car_mini"                          ? &d->thumb
                                   : kind == "car_pict"                        ? &d->picture
                                   : kind == "car_logo" || kind == "car_logo2" ? &d->logo
                                                                               : nullptr;
        if (!field) return std::nullopt;
        std::string own;
        if (!field->empty()) own = field->starts_with('/') ? *field : mod_folder_of(d->path, "cars") + *field;
        std::string substitute;
        if (kind == "car_mini" || kind == "car_pict") {
            const std::string& owner = d->imported ? d->label : !d->model.empty() ? d->model : d->donor;
            substitute = prefix + "piece/" + kind + "/" + owner + std::string(extension);
        }
        return ModPicture{std::move(substitute), std::move(own)};
    }

private:
    static void put32(std::vector<std::uint8_t>& row, std::size_t at, std::uint32_t value) {
        if (row.size() < at + 4) return;
        for (int b = 0; b < 4; ++b) row[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
    }
    static void scale_float(std::vector<std::uint8_t>& row, std::size_t at, float factor) {
        if (row.size() < at + 4) return;
        std::uint32_t bits = 0;
        for (int b = 0; b < 4; ++b) bits |= std::uint32_t(row[at + static_cast<std::size_t>(b)]) << (8 * b);
        put32(row, at, std::bit_cast<std::uint32_t>(std::round(std::bit_cast<float>(bits) * factor)));
    }
    // The group's rows for one VARIATION* table: one per body row without paints of its own,
    // else one per paint from the body's first row, numbered from 1 and coloured.
    void paint_rows(const std::string& name, const Table& table, const PaintGroup& g,
                    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& out) const {
        std::size_t first = 0;
        const std::size_t count = table.rows(g.variation_index, first);
        const std::size_t paints = g.colours.size() / 3;
        const std::size_t made = g.colours.empty() || count == 0 ? count : paints;
        const std::vector<std::uint32_t>* names = nullptr;
        if (auto it = g.paint_names.find(name); it != g.paint_names.end()) names = &it->second;
        for (std::size_t k = 0; k < made; ++k) {
            const auto source = table.at(first + (g.colours.empty() ? k : 0));
            std::vector<std::uint8_t> row(source.begin(), source.end());
            for (std::size_t f = 0; f < 4; ++f) scale_float(row, 16 + 4 * f, g.scale[f]);
            if (g.has_frontal_area) put32(row, 32, std::bit_cast<std::uint32_t>(g.frontal_area));
            if (!g.colours.empty()) {
                put32(row, 4, static_cast<std::uint32_t>(k + 1));
                if (names && k < names->size()) put32(row, 12, (*names)[k]);
                if (row.size() > 36) {
                    std::fill(row.begin() + 36, row.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(row.size(), 52)), 0);
                    for (std::size_t c = 0; c < 3 && 36 + c < row.size(); ++c) row[36 + c] = g.colours[3 * k + c];
                    if (row.size() > 39) row[39] = 1;
                }
            }
            out.emplace_back(g.variation_id, std::move(row));
        }
    }

    // A race file: u32 entry count, 4 more bytes, 16-byte entries; entries of the opponent
    // table (38) naming a removed car go.
    static void drop_opponents(std::vector<std::uint8_t>& file, const std::set<std::uint32_t>& opponents) {
        if (file.size() < 8) return;
        auto u32 = [&](std::size_t at) {
            return torv::ByteView(file).u32(at);
        };
        const std::uint64_t count = u32(0);
        std::vector<std::uint8_t> out(file.begin(), file.begin() + 8);
        std::uint32_t kept = 0;
        for (std::uint64_t i = 0; i < count && 8 + 16 * (i + 1) <= file.size(); ++i) {
            const std::size_t at = static_cast<std::size_t>(8 + 16 * i);
            if (u32(at + 4) == 38 && opponents.count(u32(at))) continue;
            out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + 16));
            ++kept;
        }
        for (int b = 0; b < 4; ++b) out[b] = static_cast<std::uint8_t>(kept >> (8 * b));
        file = std::move(out);
    }
};

namespace detail {
inline bool maker_match_drops(char c) { return c == ' ' || c == '-' || c == '.' || c == '_'; }
// Whether `text` folds to `folded`, without building the fold. The trim is inline: the
// lookup runs it twice for every maker.
inline bool folds_to(std::string_view text, std::string_view folded) {
    while (!text.empty() && torv::is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && torv::is_space(text.back())) text.remove_suffix(1);
    std::size_t at = 0;
    for (char c : text) {
        if (maker_match_drops(c)) continue;
        if (at == folded.size() || torv::to_lower(c) != folded[at]) return false;
        ++at;
    }
    return at == folded.size();
}
} // namespace detail

// The folded form of a maker's name or key for loose matching: trimmed, ASCII letters lowered,
// every blank, '-', '.' and '_' removed (Apex-Motor, apex motor and APEX_MOTOR fold alike).
inline std::string maker_match_key(std::string_view text) {
    std::string out;
    for (char c : torv::trim(text))
        if (!detail::maker_match_drops(c)) out += torv::to_lower(c);
    return out;
}

struct ModMakerDef {
    // Letters, digits and "_".
    std::string key;
    std::string name;
    // Such as "JP".
    std::string country;
    // May be empty.
    std::string description;
    // Its number among the game's makers and among its tuners; -1 until given.
    std::int32_t maker_number = -1;
    std::int32_t second_number = -1;
    // -1 when it has none.
    std::int32_t country_number = -1;
    std::string icon;
    std::string logo;
    std::string mod;
    std::string path;

    std::string folder() const { return mod_folder_of(path, "makers"); }
};

class ModMakers {
public:
    struct Status {
        std::string mod;
        std::string path;
        std::string key;
        std::string name;
        std::string error;
        std::vector<std::string> warnings;
    };

    std::vector<ModMakerDef> defs;
    std::vector<Status> statuses;

    // The maker of that key, or null.
    const ModMakerDef* by_key(std::string_view key) const {
        for (const ModMakerDef& d : defs)
            if (d.key == key) return &d;
        return nullptr;
    }

    // The first maker whose name or key folds (maker_match_key) to the fold of `text`; null
    // for an empty fold.
    const ModMakerDef* named(std::string_view text) const {
        const std::string wanted = maker_match_key(text);
        if (wanted.empty()) return nullptr;
        for (const ModMakerDef& d : defs)
            if (detail::folds_to(d.name, wanted) || detail::folds_to(d.key, wanted)) return &d;
        return nullptr;
    }

    // The first maker of that maker number, or null.
    const ModMakerDef* by_maker(int number) const {
        for (const ModMakerDef& d : defs)
            if (d.maker_number == number) return &d;
        return nullptr;
    }

    // A maker picture by the disc path the menus ask for ("piece/tuner_logo/<key>.img" ...).
    std::optional<ModPicture> picture(std::string_view path) const {
        while (path.starts_with('/')) path.remove_prefix(1);
        std::string_view extension = ".img";
        if (path.starts_with("image/")) {
            path.remove_prefix(6);
            extension = ".png";
        }
        if (!path.starts_with("piece/") || path.size() < 10 || !path.ends_with(extension)) return std::nullopt;
        const std::string_view rest = path.substr(6);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view kind = rest.substr(0, slash);
        const bool logo = kind == "tuner_logo" || kind == "tuneshop_logo";
        if (!logo && kind != "tuner_logo2") return std::nullopt;
        std::string_view key = rest.substr(slash + 1);
        if (key.size() < extension.size()) return std::nullopt;
        key.remove_suffix(extension.size());
        for (const ModMakerDef& d : defs) {
            if (d.key != key) continue;
            const std::string& field = logo ? d.logo : d.icon;
            std::string own;
            if (!field.empty() && !field.starts_with('/') && field.find("..") == std::string::npos)
                own = d.folder() + field;
            return ModPicture{std::string(), std::move(own)};
        }
        return std::nullopt;
    }
};

// How a database builds its mod sets (game/mod_cars gives the real ones); tests hand it sets
// made from in-memory data, and an empty builder builds no set.
struct ModBuilders {
    std::function<ModCars(SpecDb&, std::string_view, const std::map<int, std::string>&)> build;
    std::function<ModCars(SpecDb&, std::string_view, const std::map<int, std::string>&, const ModCars&)> build_more;
    std::function<ModMakers(std::string_view, const std::map<int, std::string>&, const std::map<int, std::string>&,
                            const std::map<int, std::string>&, const ModMakers*)>
        read_makers;
};

} // namespace kelv::db
