#pragma once

// The short edition's career rules: the tables built once from the career data (its
// "SINGLE_RACE" courses, "CLASS_LICENSE" race codes and the prize sets named like keys), and
// the questions over them and the player's progress (OmbrelState, engine/saves): which run a
// race code names, which prizes a run awards, which class slots stay locked, which statuses
// are reached and how complete the game is.
//
// A key is a prize-set name "C" + two digits (the course, or the licence for kind L) + a kind
// H, L or N + a level digit, optionally followed by "_S". A course's number is its position
// in `courses`. Nothing here throws: what matches nothing gives -1, 8, false, "" or none.
//
// Threads: pure functions over read-only data; the recorders and ombrel_set_presents change
// only the state they are given.

#include "engine/saves/vxmode_save.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv::game {

struct VxData;

// The key of the short edition's memory-card game-data title, in the program's
// "MEMORYCARDTEXT" group and, after "MEMORYCARDTEXT_", in "text/realtime.dat".
inline constexpr std::string_view kOmbrelGameDataKey = "GAMEDATA";
// The three letters the short edition's own car labels begin with.
inline constexpr std::string_view kOmbrelCarPrefix = "omb";

// The base names of the arcade class lists, index 0 to 4; a list may also exist with "_UK".
inline constexpr std::string_view kOmbrelClasses[] = {"CLASS_C", "CLASS_B", "CLASS_A", "CLASS_S", "CLASS_DIRT"};
// At most this many prizes come out of one pass.
inline constexpr std::size_t kOmbrelGrantLimit = 6;
// Present flags of the console save: section-15 entries 0..69, then the four specials.
inline constexpr std::int32_t kOmbrelKeyFlags = 70;

struct OmbrelRules {
    struct Key {
        std::string name;
        std::int32_t course = 0; // the licence number for kind L
        char kind = 'N';         // 'H', 'L' or 'N'
        std::int32_t level = 0;  // kind L: 0 asks a pass, any other a gold
        bool suffix_s = false;
        std::string car_class;   // the class list of the set's first prize car
        std::int32_t car_slot = -1;
        friend bool operator==(const Key&, const Key&) = default;
    };

    std::vector<std::string> courses;  // "SINGLE_RACE" course names in list order
    std::vector<std::string> licenses; // "CLASS_LICENSE" race codes in list order
    std::vector<Key> keys;             // in prize-set order

    std::int32_t course_index(const std::string& name) const;
    const Key* key(const std::string& name) const;
    static std::optional<Key> parse_key(const std::string& name);

    friend bool operator==(const OmbrelRules&, const OmbrelRules&) = default;
};

// level 0 a licence test, 1..3 a race at level 0..2; -1 and -1 for no run.
struct OmbrelRun {
    std::int32_t level = -1;
    std::int32_t index = -1;
    friend bool operator==(const OmbrelRun&, const OmbrelRun&) = default;
};

struct OmbrelGrant {
    std::string name;
    std::int32_t priority = 0;
    friend bool operator==(const OmbrelGrant&, const OmbrelGrant&) = default;
};

// The short edition's rules from the loaded data.
OmbrelRules ombrel_rules(const VxData& data);

// The class name of index 0..4 (its "_UK" list in British English when that exists); "".
std::string ombrel_category_class(const VxData& data, std::int32_t index);
std::string ombrel_base_class(const std::string& name);
// The text after the first underscore of a "vxo" code; every other code unchanged.
std::string ombrel_car_image(const std::string& code);
bool ombrel_dirt_entry(const std::string& code);

// A race code "LC" + two digits is a licence test; another code ending 1..3 a race on the
// named course.
OmbrelRun ombrel_run(const OmbrelRules& rules, const std::string& race_code, const std::string& course);
// The base code (ending "1") with the level added to its last character; unchanged for <= 0.
std::string ombrel_race_code(const std::string& base, std::int32_t level);

bool ombrel_all_won(const OmbrelRules& rules, const OmbrelState& state);
bool ombrel_all_won_pro(const OmbrelRules& rules, const OmbrelState& state);
bool ombrel_all_licenses(const OmbrelRules& rules, const OmbrelState& state);

// The prizes a recorded run awards: at most six, each name once, by ascending priority; the
// state is unchanged.
std::vector<OmbrelGrant> ombrel_prize_pass(const OmbrelRules& rules, const OmbrelState& state, OmbrelRun run);
void ombrel_set_presents(OmbrelState& state, const std::vector<OmbrelGrant>& grants);

// `class_name` is a base name (callers strip "_UK").
bool ombrel_slot_locked(const OmbrelRules& rules, const OmbrelState& state, const std::string& class_name,
                        std::int64_t slot);
bool ombrel_course_open(const OmbrelState& state, std::int32_t course);
// Points over the courses, divided by 40 whatever their number, at most 1.
float ombrel_completion(const OmbrelRules& rules, const OmbrelState& state);
bool ombrel_status_reached(const OmbrelRules& rules, const OmbrelState& state, const std::string& status);
// Unlocked slots of the five base class lists, under the data's own rules.
std::int32_t ombrel_open_car_count(const VxData& data, const OmbrelState& state);
// 70 "MOVIE0", 71 "MOVIE1", 72 "PODRACE", 73 "TRANSFER", else the name's position among the
// first 70 entries of configuration section 15; none otherwise.
std::optional<std::int32_t> present_flag(const VxData& data, const std::string& name);

} // namespace torv::game
