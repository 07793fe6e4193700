#pragma once

// The catalogue of every car on the player's disc for the car database screen: the car
// list with cleaned names, makers and countries, and per car a spec sheet and a power and
// torque curve. It owns its own menu Database over the disc's car database, always in a
// Latin-script language. On the full edition a private save editor runs the disc's career
// scripts on a fresh game, with no options, save or earlier-game folder, so that no script
// call reads or writes a player's file; from then on the editor's database answers and
// the scripts give makers, tune-shop parts and event rules.
//
// A disc without a usable car database leaves `error` set ("This disc has no car
// database: " and the reason), no cars and empty answers; a program image that cannot be
// read is logged at WARN and the catalogue goes on without the program's name tables.
//
// Threads: built on one thread (the screen's background task), then used by one thread at
// a time; no lock.

#include "game/menu/runtime.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_editor/save_editor.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::menu {

class CarDatabase {
public:
    using Reader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>;

    struct Car {
        std::string label;
        std::string name;
        std::string maker;
        std::string country;
        std::int32_t year = 0;
        std::int64_t price = 0;
        bool sold = true;
        std::int32_t category = 0;
        std::int32_t power = 0;
        std::int32_t weight = 0;
        std::string drivetrain;
    };

    struct Row {
        std::string label;
        std::string value;
        bool heading = false;
        bool violated = false;
        bool operator==(const Row&) const = default;
    };

    struct Curve {
        std::vector<std::int32_t> rpm;
        std::vector<float> power;
        std::vector<float> torque;
        float max_power = 0;
        float max_torque = 0;
        // The peak power as the sheet shows it (`power_in_unit` of the unscaled peak), for a car
        // whose catalogue power is 0.
        std::int32_t peak_power = 0;
        std::int32_t power_rpm = 0;
        std::int32_t torque_rpm = 0;
        std::int32_t rev_limit = 0;
        std::string power_unit;
        std::string torque_unit;
    };

    struct Part {
        std::string name;
        std::int64_t price = 0;
        bool as_sold = false;
        bool operator==(const Part&) const = default;
    };

    struct PartKind {
        std::string name;
        std::string type;
        std::vector<Part> parts;
        bool operator==(const PartKind&) const = default;
    };

    struct Event {
        std::string hall;
        std::string name;
        std::string code;
        std::string level;
        bool eligible = false;
        std::string license;
        std::vector<Row> rules;
        bool operator==(const Event&) const = default;
    };

    // One tune-shop category: its text key, English name and the scripts' part types.
    struct UpgradeKind {
        std::string key;
        std::string english;
        std::vector<std::int32_t> types;
    };

    // One regulation whose value is a code: the race-data method giving it, its caption's
    // text key, the failure attribute, the English label and the names of codes 1, 2, ...
    // (entry 0 empty).
    struct CodeRule {
        std::string method;
        std::string key;
        std::string attribute;
        std::string english;
        std::vector<std::string> names;
    };

    // The scripts' country and licence numbers; entry 0 empty.
    static constexpr std::array<const char*, 8> kNations = {"",       "Japan",  "USA",     "UK",
                                                            "Italy",  "France", "Germany", "Europe"};
    static constexpr std::array<const char*, 6> kLicenses = {"",           "National B",      "National A",
                                                             "International B", "International A", "Super"};

    // Built once on first use, thread-safe, kept for the life of the program.
    static const std::vector<UpgradeKind>& kUpgradeKinds();
    static const std::vector<CodeRule>& kCodeRules();

    CarDatabase(Reader reader, RuntimeConfig config);
    ~CarDatabase();
    CarDatabase(const CarDatabase&) = delete;
    CarDatabase& operator=(const CarDatabase&) = delete;

    // Rebuilds `cars` from the database in use.
    void read_cars();
    Database& db();
    // The key's translation in the career scripts' texts; without the editor, the key itself.
    std::string text(const std::string& module, const std::string& page, const std::string& key);
    const Car* car(std::string_view label) const;

    // "Cr. --" for 0 or less, else "Cr. " and the amount with thousands separators.
    static std::string credits(std::int64_t amount);
    // A torque in hundredths as the sheet and the curve show it: two places, the minus sign
    // kept between -1 and 0.
    static std::string torque_figure(std::int32_t hundredths);
    // The display name of a country code, or the code itself.
    static std::string country_name(const std::string& code);
    // Every character can be drawn by the screen's fonts.
    static bool drawable(std::string_view text);
    // Line breaks to spaces, runs of spaces to one, trimmed.
    static std::string one_line(std::string_view text);
    // A disc or mod car name made readable: full-width ASCII, stars, middle dots and
    // ideographic spaces mapped, one line, the label when nothing is left, "`" to "'".
    static std::string clean_name(std::string_view raw, const std::string& label);
    // The maker of a group of cars of one tuner without a maker text, from their names;
    // empty when they give none.
    static std::string common_maker(const std::vector<std::string>& names);

    // Empty for an unknown label or without a car database. A car whose catalogue power is 0
    // shows its curve's peak power instead.
    std::vector<Row> specs(const std::string& label);
    // Nothing without a car database, for a car that cannot be built or without points.
    std::optional<Curve> curve(const std::string& label);

    // Empty without the career scripts' editor (the Forelap edition) or for an unknown car.
    // Script errors, a missing career function and "the game's natives are not there"
    // propagate; results of unexpected kinds drop a stage, fall back to a built-in name or
    // count 0.
    std::vector<PartKind> upgrades(const std::string& label);
    std::vector<Event> events(const std::string& label);
    // A script result as an integer: an integer as it is, a float truncated toward zero
    // (saturating), anything else 0.
    static std::int32_t script_integer(const script::Value& value);

    // The stages of part type `type` tried for a stage count: from 0 for types 25 and 32,
    // else from 1; the first while below max(count, 1), each further one while below count.
    static std::vector<std::int32_t> tried_stages(std::int32_t type, std::int32_t count);
    // An untranslated shop name made readable: "_" to " ", the first other character
    // upper-cased, later ones lower-cased (ASCII); empty gives "Stage " and the stage.
    static std::string shop_readable(const std::string& shop, std::int32_t stage);
    // An event's display name made from its race code when its own cannot be drawn.
    static std::string code_name(const std::string& code);
    // The caption with its first "%" and the character after it replaced by value; a
    // caption without "%", or whose only "%" is last, stays.
    static std::string place(const std::string& caption, const std::string& value);
    // A row text made one line; a label ending in ":" loses that one character.
    static std::string tidy_label(std::string_view label);
    // The power requirement p in the catalogue's unit: factor × p rounded half away from
    // zero.
    static std::int64_t power_amount(float factor, std::int32_t p);
    // A requirement's default text: the name of code v in names when within it, else v.
    static std::string code_text(const std::vector<std::string>& names, std::int32_t v);
    static std::string nation_text(std::int32_t c);
    static std::string license_text(std::int32_t n);
    // The model-year value before translation; nothing when neither year is set.
    static std::optional<std::string> year_text(std::int32_t from, std::int32_t to,
                                                const std::string& both, const std::string& up_to);

    bool forelap = false;
    std::string error;
    std::vector<Car> cars;
    std::string power_unit, torque_unit;
    float power_factor = 1.0f, torque_factor = 1.0f;
    std::unique_ptr<SaveEditor> editor;
    std::unique_ptr<Database> own_db;
    std::map<std::string, std::string, std::less<>> names;

private:
    RuntimeConfig config_;
};

} // namespace kelv::menu
