/*
 * Maps a table number to its database name through one static array indexed by the enum's value,
 * so the array must stay in the same order as TableId.
 */
#include "engine/third_game_data/car_parts.h"

namespace torv::data {

const char* table_name(TableId table) {
    static constexpr const char* kNames[] = {
        "brake",          "brake_controller", "steer",          "chassis",       "lightweight",
        "racing_modify",  "engine",           "port_polish",    "engine_balance", "displacement",
        "computer",       "na_tune",          "turbine_kit",    "drivetrain",    "flywheel",
        "clutch",         "propeller_shaft",  "gear",           "suspension",    "intercooler",
        "muffler",        "lsd",              "tcsc",           "ascc",          "wheel",
        "tire_size",      "tire_force_vol",   "tire_compound",  "front_tire",    "rear_tire",
        "car",            "car_variant",      "event",          "regulation",    "course",
        "arcade_car",
    };
    const auto n = static_cast<std::uint32_t>(table);
    // The bound comes from the array's own length, so a cast number such as 36 gives "?" instead
    // of reading past the end.
    return n < sizeof kNames / sizeof kNames[0] ? kNames[n] : "?";
}

} // namespace torv::data
