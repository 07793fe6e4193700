#pragma once

// Mod content that joins the third game's car database: mod cars, makers and events as the
// database registers them, and the loaders that the "mods/.cars" walk calls. The loaders are
// a minimal form: they read nothing yet and register nothing.

#include <cstdint>
#include <optional>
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
    std::string sound; // the engine sound name
    std::optional<DriverSide> driver_side;
    float regen_torque_nm = 0;
    float regen_kw = 0;
};

struct ModMaker {
    std::string label;
};

// The parsed definition of a mod event; filled by the mod event reader.
struct ModEventDef {};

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

} // namespace torv::data
