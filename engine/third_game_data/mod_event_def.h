#pragma once

// A mod event definition: an ini text with the sections [event], [entry], [field], [race1]
// to [race10] (the first missing number ends the races) and one [tune:<name>] a tuned car.
// Sections and keys match with case; keyword values match lower-cased.
//
// A value is cut before a ';' or '#' that follows a blank (not at position 0), then trimmed.
// A whole number is a decimal integer with an optional sign covering the whole value; any other
// value takes the key's default. Limits: 6 prize places (more ignored), at most 4 prize cars
// and 32 point places (a warning each, the rest left out), points 0..999, laps 1..99 (default 3),
// race cars 0..31, 10 races; prize amounts and the bonus are clamped into 0..4,294,967,295.
// Lineups ("label[:paint]" or "tune:<name>[:paint]", split at ',') have no length limit;
// a paint reads as an unsigned number of automatic base (0x hex, leading 0 octal) up to the
// first other byte and saturates past 32 bits to 4294967295, which like -1 means no paint.
//
// parse_mod_event never throws for bad input. Its only refusals: "no races ([race1] with a
// course)" and "[race<n>] has no course". Warnings: "<context>: unknown <word> '<value>'"
// for the keyword keys, "[event] prize_cars: at most 4 cars, the rest left out", "[event]
// points: at most 32 places, the rest left out", "[<section>] needs a name and a car".
//
// format_mod_event writes the definition back (not its label, mod or path), lists joined with
// ", " (only "," before an item beginning with ';' or '#', so it is not read as a comment);
// parsing that text gives the same definition, except that a text holding a line-breaking
// control byte is left out by the ini writer and a prize_car label holding ',' or ':' reads
// back split. Pure functions: any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv::data {

inline constexpr std::size_t kModEventMaxRaces = 10;
inline constexpr std::size_t kModEventPrizePlaces = 6;
inline constexpr std::size_t kModEventMaxPrizeCars = 4;
inline constexpr std::size_t kModEventMaxPoints = 32;

// A lineup entry: a car label, a car variant label or "tune:<name>"; paint -1 for none.
struct ModEventCar {
    std::string label;
    std::int32_t paint = -1;
    friend bool operator==(const ModEventCar&, const ModEventCar&) = default;
};

struct ModEventPrize {
    std::string label;
    std::int32_t paint = -1;
    friend bool operator==(const ModEventPrize&, const ModEventPrize&) = default;
};

struct ModEventTune {
    std::string name; // the section name after "tune:"
    std::string car;
    std::vector<std::string> parts; // shop item names
    friend bool operator==(const ModEventTune&, const ModEventTune&) = default;
};

struct ModEventRace {
    std::string course;
    std::int32_t laps = 3;
    std::vector<ModEventCar> opponents;
    std::int32_t cars = 0;       // 0: from the lineup
    std::int32_t skill = -1;     // -1 keeps the template's; 0 easy .. 3 professional
    std::int32_t start = -1;     // -1 keeps the template's; 0 standing, 1 rolling
    std::int32_t tire_wear = -1; // -1 keeps the template's; 0 off, 1 on
    friend bool operator==(const ModEventRace&, const ModEventRace&) = default;
};

struct ModEventDef {
    std::string label; // the file's name
    std::string mod;   // set by the loader
    std::string path;  // set by the loader
    std::string title;
    std::string description;
    std::string picture;
    std::string icon;
    std::string league;
    std::string base; // the database event to build on
    bool championship = false;
    std::array<std::uint32_t, kModEventPrizePlaces> prizes{};
    std::uint32_t bonus = 0;
    std::vector<ModEventPrize> prize_cars;
    std::vector<std::int32_t> points;
    std::int32_t license = 0;    // 0 none, 1 b, 2 a, 3 ib, 4 ia, 5 s, 6 r
    std::int32_t drivetrain = 0; // 0 any, 1 ff, 2 fr, 3 4wd, 4 mr, 5 rr
    std::int32_t aspiration = 0; // 0 any, 1 na, 2 turbo
    std::int32_t car_class = 0;  // 0 any, 1 race, 2 tuned, 3 stock
    std::vector<std::string> allowed;
    std::vector<ModEventCar> opponents;
    std::vector<ModEventTune> tunes;
    std::vector<ModEventRace> races;
    friend bool operator==(const ModEventDef&, const ModEventDef&) = default;
};

std::optional<ModEventDef> parse_mod_event(std::string_view text, const std::string& label,
                                           std::string* error = nullptr, std::vector<std::string>* warnings = nullptr);
std::string format_mod_event(const ModEventDef& def);

// The keyword of an index, clamped into its table.
std::string_view license_key(std::int32_t index);
std::string_view drivetrain_key(std::int32_t index);
std::string_view aspiration_key(std::int32_t index);
std::string_view car_class_key(std::int32_t index);

} // namespace torv::data
