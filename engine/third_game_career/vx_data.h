#pragma once

// The third game's career data, read once from the disc through a file reader and then shared
// read-only (`std::shared_ptr<const VxData>`): the car database with its mod cars and events,
// the configuration file, the career catalogue, prize sets, arcade tables, demonstrations,
// colours and their names, texts from the program image and "text/realtime.dat", the
// name-entry key texts of each menu language, prices and limits.
//
// Files read: disc/.region, disc/.language, the database's files (it gets the exact variant
// record builder first), the configuration file of the region (required), database/carcolor.db
// and database/carcolor.sdb, disc/.core.vx3, text/realtime.dat, bgm/ads.inf,
// menu/vx_mode.mbl (required; the menu patch hook runs on it), menu/<code>/name_entry1.pmb.
//
// load returns false with `error` set: "This disc's car database isn't supported yet" for a
// database of a layout not read here, else the database's message; "<path> not found" for the
// configuration or flow file; "<configuration path>: no '<name>' value (tag 10)" for a missing
// price; the readers' messages for a broken configuration, colour, string table, music index
// or flow file. Logged and passed over: WARN "vx mode: disc/.core.vx3: <message>", WARN "vx
// mode: the program's built-in record names were not found", WARN "vx mode: the program's
// PRIZE_RT_MSG_BONUS_PREFIX was not found", WARN "vx mode: the program's DATABASEPARTS texts
// were not found", WARN "vx mode: text/realtime.dat: <message>", INFO "vx mode:
// menu/<code>/name_entry1.pmb: <message>". Prices above the 32-bit range after the money
// factor are held at its top.
//
// Threads: load runs on one thread; every const call of a loaded object may run on any number
// of threads at once.

#include "engine/base/language.h"
#include "engine/third_game_career/catalog.h"
#include "engine/third_game_career/ombrel_rules.h"
#include "engine/third_game_cars/car_colors.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/gcf.h"
#include "engine/vfs/mod_wheel.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace torv::game {

struct PrizeCar {
    std::int32_t number = 0; // -1 for a mod event's prize
    std::string label;
    std::int32_t color_id = -1; // -1: any paint
    std::int32_t param = 0;
    std::string arcade_class; // set for a resolved "CLASS#n" reference
    std::int32_t arcade_index = -1;
};

struct PrizeSet {
    std::string name;
    std::vector<PrizeCar> cars;
};

struct VxData {
    struct ArcadeCar {
        std::string label;
        std::string text; // empty for mod cars
        std::int32_t level = 0; // 0 or less: always open; 1..12 the arcade level that opens it
        std::int32_t race_variant = 0;
        bool flag = true;

        // The car's picture name.
        std::string image() const;
    };
    struct ArcadeCourse {
        std::string name;
        std::int32_t level = 0;
        float value = 0;
    };
    struct Demo {
        std::string name;
        std::string text_a;
        std::string text_b; // may be empty
        std::int32_t number = 0;
    };

    data::CarDatabase db; // its maker countries from the catalogue's dealer pages
    data::Gcf gcf;
    Catalog catalog;
    std::vector<PrizeSet> prize_sets;
    std::vector<std::string> result_codes;
    std::map<std::string, std::int32_t> result_values;
    std::set<std::string> event_codes;
    std::vector<Demo> demos;
    std::vector<std::string> race_tracks;
    std::int32_t time_limit = 0;
    std::int32_t time_limit_2 = 0;
    std::map<std::string, std::map<std::string, std::string>> name_entry;
    std::uint32_t region = 0;
    std::uint32_t edition = 0; // 1: the short edition
    OmbrelRules ombrel_rules;
    std::string gcf_path;
    bool per_language_gcf = false;
    std::string game_data_text;
    text::Language language = text::Language::EnglishUs;
    std::string power_unit;
    std::int32_t money_scale = 1;
    std::vector<std::string> record_names; // none or 30
    std::map<std::string, std::vector<ArcadeCourse>> arcade_courses;
    std::map<std::string, std::vector<ArcadeCar>> arcade_cars;
    std::string bonus_prefix;
    std::map<std::string, std::string> parts_texts;
    std::map<std::string, std::string> setting_texts;
    std::int32_t initial_credits = 0;
    std::int32_t car_wash_price = 0;
    std::int32_t oil_change_price = 0;
    std::int32_t wheel_price = 0;
    std::string default_language_code;
    race::CarColors colors;
    std::map<std::uint32_t, std::pair<std::string, std::string>> color_names; // display, Latin
    std::string error;

    // True when the data is complete; see the header's comment for the failures. The
    // database's mod content goes through `loaders`.
    bool load(const VfsReadFn& read, const data::ModLoaders& loaders = data::ModLoaders());

    std::uint32_t color_count(const std::string& label) const;
    // 0 for a mod paint id, an unlisted id or an unknown label.
    std::uint32_t color_index(const std::string& label, std::int32_t id) const;
    // race::kNoColor when there is none.
    std::uint32_t color_id(const std::string& label, std::int32_t index) const;
    std::uint32_t color_rgb(std::uint32_t id) const;
    std::string color_name(std::uint32_t id) const;
    std::string color_name_latin(std::uint32_t id) const;
    std::string model(const std::string& label) const;
    const PrizeSet* prize_set(const std::string& name) const;
    // A copy with the label the disc's language uses; a changed label takes any paint.
    PrizeCar prize_candidate(const PrizeCar& car) const;
    bool result_code(const std::string& code) const;
    // The language's texts, else the default language's, else "US", else an empty map that
    // lives for the whole run.
    const std::map<std::string, std::string>& name_entry_chars(const std::string& code) const;

private:
    // The mod paint of an id at or above 0xF0000000, or null.
    const data::ModCarDef::Paint* mod_paint(std::uint32_t id) const;
};

} // namespace torv::game
