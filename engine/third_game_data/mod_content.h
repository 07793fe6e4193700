#pragma once

// Mod content that joins the third game's car database: mod cars, makers and events as the
// database registers them, and the loaders that the "mods/.cars" walk calls.
//
// Files named in a car or maker definition are host paths: an absolute name stays, any other
// is taken relative to the mod folder when the definition lies in the mod's "cars/" or
// "makers/" folder, else relative to the definition's own folder.
//
// load_mod_car_files reads each file from the host, parses it and adds the car; a file that
// cannot be read, parse or be added adds "<path>: <reason>" to the database's mod-car errors
// (reasons: "cannot read", the reader's errors, add_mod_car's refusals) and logs WARN "Mod car
// <path>: <reason>". Parse warnings are only logged ("Mod car <path>: <warning>"); the image
// warnings of an added car's model file are logged ("Mod car <path>: <model>: <warning>") and
// added to the mod-car warnings as "<path>: <warning>". INFO "Mod car '<label>' (<name>) from
// <mod>" for each car added; the database is decoded once after the files when a car was added.
// load_mod_maker_file adds "<path>: cannot read" or "<path>: [maker] needs a name and a region
// (jp, us, gr, fr, it, uk, bel or aus)"; INFO "Mod maker '<key>' (<name>, region <r>) from <mod>".
// Only "read past end of buffer" from a database record too short for a field the rows need
// leaves the loaders (a torv::FormatError).
//
// add_mod_car turns a definition into database rows (the donor's own part records copied under
// the new label and fitted, or the rows of a car records file) and registers its ModCar. A
// refused car returns false with the reason in `error` and puts no car, part or arcade record;
// names already registered and the tyre-size and compound records made on the way stay.
// Refusals: "label '<l>' is already a disc car", "donor '<d>' is not a car on this disc",
// "donor '<d>' is a mod car; use a disc car", "donor '<d>' lacks a stock
// chassis/body/engine/drivetrain/gear record", "[powertrain] curve needs at least two distinct
// points (100 rpm apart)", "[raw.<table>]: the car has no own record in that table",
// "[raw.<table>]: offset out of range"; from a records file: "cannot read its records file
// <r>", "<r>: <reader error>", "<r>: record <label> has another id", "<r>: its car record is
// not <label>", "its part <label> is a record of another car on this disc", "<r>: no car
// record", "<r>: no stock chassis, body, engine, drivetrain and gearbox of its own".
// A mod car shares its donor's TCS and ASM rows: only part tables below 22 and the two tyre
// tables are copied.
//
// Threads: the loaders and add_mod_car change the database on the caller's thread; nothing
// else may use it meanwhile.

#include "engine/third_game_data/mod_car_def.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv::text {
class JisTable;
}

namespace torv::data {

class CarDatabase;

// The driver's seat; unset is decided from the maker's country.
enum class DriverSide : std::uint8_t { left = 0, right = 1, unset = 2 };

enum class Powertrain : std::uint8_t { engine = 0, electric = 1 };

struct ModCar {
    std::string label;
    Powertrain powertrain = Powertrain::engine;
    std::string sound;                     // the sound bank's host path; empty for a donor car
    std::optional<DriverSide> driver_side; // right for a right-hand drive car
    float regen_torque_nm = 0;
    float regen_kw = 0;
    std::string mod;
    std::string path; // the definition's host path
    std::string donor;
    bool exported = false; // added from a car records file
    float whine_order = 0;
    float whine_level = 1;
    float inverter_level = 1;
    std::string menu_model, day_model, eve_model, night_model; // host paths
    std::string wheel_model;
    float lower_m = 0;
    std::vector<ModCarDef::Paint> paints; // names in game text
    bool for_sale = true;
    std::string description; // game text
    std::string picture, thumb, logo; // host paths
    std::string arcade_class;         // "CLASS_C", ... "CLASS_DIRT"; empty for none
    std::uint32_t race_variant = 0;
    std::uint32_t arcade_level = 0;
    // Length, wheelbase, width and height (mm) of the donor and of the new car when the body
    // is fitted to the donor's model; zeros otherwise.
    std::array<float, 4> fit_from{};
    std::array<float, 4> fit_to{};
};

struct ModMaker {
    std::string label; // the key: the file's name without ".ini", in lower case
    std::string name;  // game text
    std::string region; // "jp", "us", "gr", "fr", "it", "uk", "bel" or "aus"
    std::string description; // game text
    std::string icon, background, logo; // host paths
    std::string mod;
    std::string path;
};

// A prize car of a mod event: a car or variant label and its paint number (-1 for none).
struct ModEventPrize {
    std::string label;
    std::int32_t paint = -1;
};

// The parsed definition of a mod event; filled by the mod event reader.
struct ModEventDef {
    std::vector<ModEventPrize> prize_cars;
};

struct ModEvent {
    ModEventDef def;
    std::string key;
    std::vector<std::string> race_labels; // the events it made
    std::string label;                    // begins with 'X'
};

void load_mod_maker_file(CarDatabase& database, const std::string& path, const std::string& mod_id,
                         const text::JisTable* jis);
void load_mod_car_files(CarDatabase& database, const std::vector<std::string>& paths, const std::string& mod_id,
                        const text::JisTable* jis);
void load_mod_event_files(CarDatabase& database, const std::vector<std::string>& paths, const std::string& mod_id);

bool add_mod_car(CarDatabase& database, const ModCarDef& def, std::string* error = nullptr,
                 const text::JisTable* jis = nullptr);

// The steps of add_mod_car that tests reach on their own.
namespace detail {

// The car's record of a part slot, or nothing.
using SlotLookup = std::function<std::optional<std::span<const std::uint8_t>>(std::size_t slot)>;

// Fills bytes 232..269 of an arcade car record from the car's lsd, gearbox, suspension,
// body, ASM and TCS records; a field past the record's end is not written.
void stock_arcade_settings(std::vector<std::uint8_t>& record, const SlotLookup& lookup);
// The class from weight (kg) per power (PS) unless the definition fixes it.
void choose_arcade_class(const ModCarDef& def, float weight, float power, ModCar& car);

} // namespace detail

} // namespace torv::data
