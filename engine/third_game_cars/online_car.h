#pragma once

// One player's third-game car as sent to the other players of an online race, its strict wire
// codec, the mod wheel record carried beside it, the text form of car settings, and the
// resolution of such a car against the local car database (tyres, parts and settings).
//
// Wire layout of a car record (at most kOnlineCarMaxBytes; u32 little-endian, u64 as its low
// then its high u32, f32 as its bits with infinities and NaNs read as 0, str a length byte and
// at most 255 bytes):
//   u8 version 1, u8 kind, str label, str name, u8 paint;
//   Garage:  27 × u64 parts, 52 × u32 settings, f32 mileage, f32 oil, str wheel
//   ModCar:  str mod_hash, u32 mod_size
//   Arcade:  str arcade_label
//   then, only when at least 32 bytes remain, the 32 digest bytes, and after them:
//   Garage with a mod hash: str mod_hash, u32 mod_size, str donor;
//   ModCar:                 str donor (when a donor or the tail follows);
//   other than Garage:      the tail: u8 tyres (255 = none), u8 flags, then the custom settings
//                           (flag 1; never for Arcade), 3 colour bytes r g b (flag 2, ModCar 8)
//                           and str livery_hash with u32 livery_size (flag 4, ModCar 16).
// Fewer than 32 bytes after the kind block, and any bytes after the last block, are ignored.
// The decoder refuses, as a whole: more than kOnlineCarMaxBytes, another version, a kind above
// 3, a read past the end, an empty label, an empty arcade label, a mod hash or livery hash not
// of package-hash form, a tyres byte of 12..254, the settings flag on an arcade car, the flags
// 2 or 4 on a mod car, and a livery size outside 1..kMaxLiveryBytes.
//
// Extra record (at most kOnlineCarExtraMaxBytes): u8 version 1, str wheel, str wheel_hash,
// u32 wheel_size. Refused: another version, a short read, a wheel that is not a wheel label,
// and with a wheel hash: no wheel, a hash not of package-hash form, a size outside
// 1..kMaxWheelPackageBytes. Without a wheel hash the size is taken as sent.
//
// Nothing here throws: a refusal is an empty result, a missing database entry an empty or
// false answer.
//
// Threads: plain values and pure functions over a database that is only read; any thread.

#include "engine/saves/vxmode_save.h"
#include "engine/sim/exact/car_settings.h"
#include "engine/third_game_data/car_database.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv::game {

inline constexpr std::uint8_t kOnlineCarVersion = 1;
inline constexpr std::size_t kOnlineCarMaxBytes = 1024;
inline constexpr std::size_t kOnlineCarExtraMaxBytes = 512;
inline constexpr std::uint32_t kMaxLiveryBytes = 0x1010000;
inline constexpr std::uint32_t kMaxWheelPackageBytes = 0x2000000;
inline constexpr std::int32_t kTireTypes = 12;
// Types 0..9 are fitted as a front and a rear part; 10 and 11 belong to arcade cars alone.
inline constexpr std::int32_t kFittedTireTypes = 10;
inline constexpr std::int32_t kArcadeDefaultTire = 10;
inline constexpr std::size_t kFrontTireSlot = data::slot::front_tire;
inline constexpr std::size_t kRearTireSlot = data::slot::rear_tire;

// The settings a car has before anyone changes them: all zero but the brake controller's
// levels, front and rear 1. (A value-initialised CarSettings is all zero.)
inline constexpr sim::CarSettings kDefaultCarSettings = [] {
    sim::CarSettings s{};
    s.brake_controller = {1, 1};
    return s;
}();

enum class OnlineCarKind : std::uint8_t {
    Database = 0, // a car of the database by label, stock parts
    Garage = 1,   // a garage car: parts, settings, condition and wheel travel with it
    ModCar = 2,   // a mod car: label, package hash and size, donor label
    Arcade = 3,   // an arcade car variant by its label
};

struct OnlineCar {
    OnlineCarKind kind = OnlineCarKind::Database;
    // The car's database label; for an arcade car the variant's car.
    std::string label;
    // Printable ASCII only (filter_car_name).
    std::string name;
    std::uint8_t paint = 0;
    // Garage only: parts in slot order, settings, condition (mileage, then oil), wheel label
    // (empty for the stock wheel).
    data::Parts parts{};
    sim::CarSettings settings = kDefaultCarSettings;
    std::array<float, 2> condition{};
    std::string wheel;
    // The mod car's package (ModCar; optional for Garage).
    std::string mod_hash;
    std::uint32_t mod_size = 0;
    std::string donor;
    // Arcade only.
    std::string arcade_label;
    // Tyre type 0..11, or -1 for the car's own.
    std::int32_t tires = -1;
    // Database or ModCar settings that differ from stock.
    std::optional<sim::CarSettings> custom_settings;
    // 0x00BBGGRR; only the low 24 bits travel.
    std::optional<std::uint32_t> custom_color;
    std::string livery_hash;
    std::uint32_t livery_size = 0;
    // SHA-256 of the car's race parameters.
    std::optional<std::array<std::uint8_t, 32>> digest;

    friend bool operator==(const OnlineCar&, const OnlineCar&) = default;
};

// A mod wheel carried beside a car.
struct OnlineCarExtra {
    std::string wheel;
    std::string wheel_hash;
    std::uint32_t wheel_size = 0;

    friend bool operator==(const OnlineCarExtra&, const OnlineCarExtra&) = default;
};

std::vector<std::uint8_t> encode_online_car(const OnlineCar& car);
std::optional<OnlineCar> decode_online_car(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode_online_car_extra(const OnlineCarExtra& extra);
std::optional<OnlineCarExtra> decode_online_car_extra(std::span<const std::uint8_t> bytes);

// Exactly 64 characters of 0-9 and a-f.
bool package_hash(std::string_view text);
// Bytes 0x20..0x7E kept, 0xC0..0xFF each turned into "-", every other byte dropped: a
// multi-byte UTF-8 character becomes one "-".
std::string filter_car_name(std::string_view name);

// The 52 entries in order as signed decimals joined by single commas.
std::string settings_text(const sim::CarSettings& settings);
// Exactly 52 comma-separated base-10 numbers in the signed 32-bit range, each using up its
// piece (leading blanks and a sign allowed); nothing otherwise.
std::optional<sim::CarSettings> settings_from_text(std::string_view text);

// Calls visit(std::int32_t&) on each of the 52 entries in their declared order.
template <typename Visit>
void each_setting(sim::CarSettings& settings, Visit&& visit) {
    for (std::size_t i = 0; i < sim::CarSettings::kCount; ++i) visit(settings.at(i));
}

// "Stock tires" ... "Arcade Drift tires" for 0..11, "?" otherwise.
std::string_view tire_type_name(std::int32_t type);

// A database car, or a mod car (kind ModCar with its donor) when the database has a mod car of
// that label; the name is the car's display name (else the label), filtered.
OnlineCar online_car_from_db(const data::CarDatabase& db, const std::string& label, std::uint8_t paint);
// The garage car's label, paint (its `value`, clamped to 0..255), parts, settings, condition
// (`cond_a` mileage, `cond_b` oil) and wheel (`text3`).
OnlineCar online_car_from_garage(const data::CarDatabase& db, const GarageCar& car);
// The first arcade variant of exactly that label whose car is in the database; a default car
// (empty label) when there is none.
OnlineCar online_car_from_arcade(const data::CarDatabase& db, const std::string& arcade_label, std::uint8_t paint);

// The first arcade variant labelled `label` or "_" + `label` whose car is in the database.
const data::CarVariant* online_arcade_variant(const data::CarDatabase& db, const std::string& label);
// The tyre rows of type 0..11 of a car label: the table-28 and table-29 records of id_hash of
// "ft_" / "rt_" + label + "_" + the type's letter ('a' + type); both must exist.
std::optional<std::pair<std::uint64_t, std::uint64_t>> tire_records(const data::CarDatabase& db,
                                                                    const std::string& label, std::int32_t type);
// The (front, rear) tyre parts of type 0..9 for a database car: its own for 0, the offered and
// fittable parts of goods 56 + type and its rear goods otherwise.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fitted_tires(const data::CarDatabase& db,
                                                                    const std::string& label, std::int32_t type);

// The tyre types the car may take, ascending.
std::vector<std::int32_t> online_tire_choices(const data::CarDatabase& db, const OnlineCar& car);
// Its tyre type, -1 for none known.
std::int32_t online_car_tires(const data::CarDatabase& db, const OnlineCar& car);
// False unless the type is among the choices; a garage car takes the fitted tyres into its
// parts, the others store the type in `tires` (-1 for their default type).
bool set_online_car_tires(const data::CarDatabase& db, OnlineCar& car, std::int32_t type);
// None for an arcade car or an unknown label; a garage car's own; else the default parts with
// the fitted tyres of `tires` above 0.
std::optional<data::Parts> online_car_parts(const data::CarDatabase& db, const OnlineCar& car);
// A garage car's; else (not arcade) the custom settings, or the stock settings of the parts.
std::optional<sim::CarSettings> online_car_settings(const data::CarDatabase& db, const OnlineCar& car);
bool online_car_tunable(const data::CarDatabase& db, const OnlineCar& car);
// Stock settings are never stored as custom ones; nothing for an arcade car.
void set_online_car_settings(const data::CarDatabase& db, OnlineCar& car, const sim::CarSettings& settings);
// A garage car whose gearbox row has a non-zero byte 16.
bool online_car_racing_gearbox(const data::CarDatabase& db, const OnlineCar& car);

} // namespace torv::game
