#pragma once

// The car a player publishes for an online race, its wire form, and the checks every other
// player runs on it: the car must exist on this disc, its parts must be of the right kind,
// exist here and fit the car, each setting must lie in the range its part allows, and the
// digest of the built parameter block must equal the owner's.
//
// Wire form (little-endian; str is a length byte and the bytes):
//   str label, u8 paint, u8 tyres + 1 (0 none), u8 flags (bit 0 automatic, 1 asm, 2 tcs,
//   3 active steering, 4 tuned), u8 steering assist, u64 digest;
//   when tuned: the first 376 equipment bytes, then the 32-byte garage tail;
//   with a package: u8 80 ('P'), str package digest, u32 package size, str donor.
// The reader refuses a label of 64 bytes or more, tyres above 12, a steering assist above 2,
// and a package digest that is not 64 bytes or a donor of 64 bytes or more; a trailing byte
// other than 80 is read and ignored.
//
// Check texts (empty: no problem): "this disc has no car " + label, "the car's parts are
// another car's", "a part of the wrong kind (TABLE)", "a part this disc does not have (TABLE)",
// "a part that does not fit the car (TABLE)", "a setting out of its range (LABEL)", "no such
// car", "the car cannot be built here", "the car is different on this disc", "this race is for
// cars as sold", "the car has N UNIT: the host's limit is M UNIT". Nothing throws out of the
// checks but what the database and the car build throw.
//
// Threads: CarBuilder reads the database, which is used by one thread at a time.

#include "engine/net/message.h"
#include "game/sim/record/equipment.h"
#include "game/sim/fittings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kelv::db {
class SpecDb;
}
namespace kelv::sim {
struct Program;
class Showroom;
} // namespace kelv::sim

namespace kelv::net {

inline constexpr std::size_t kChoiceTextMax = 63;    // label and donor
inline constexpr std::size_t kPackageDigestSize = 64; // SHA-256 in hexadecimal
inline constexpr std::uint8_t kPackageMarker = 80;     // 'P'
inline constexpr int kMaxTires = 12;
inline constexpr std::uint8_t kSteeringAssists = 3;

struct CarChoice {
    std::string label;
    std::uint8_t paint = 0;
    int tires = -1; // 0 to 12; -1 none
    bool tuned = false;
    sim::Equipment equipment;                  // meaningful when tuned
    std::array<std::uint8_t, 32> garage_tail{}; // meaningful when tuned
    bool automatic = true;
    bool asm_on = true; // the ASM assist (asm is a keyword)
    bool tcs_on = true; // ASM or TCS assist
    bool active_steering = false;
    std::uint8_t steering_assist = 0; // 0 amateur, 1 professional, 2 simulation
    std::uint64_t digest = 0;         // 0 none
    std::string package_digest;
    std::string donor;
    std::uint32_t package_size = 0;

    // Every field, the equipment over its first 376 bytes.
    bool operator==(const CarChoice& other) const;
};

void write_choice(torv::net::Writer& w, const CarChoice& choice);
// Reads into a choice holding the caller's defaults; false for a cut or refused choice.
bool read_choice(torv::net::Reader& r, CarChoice& choice);

// A car's FNV-1a hash as its digest: 0 and 1 become 1, so that 0 always means none.
constexpr std::uint64_t digest_of_hash(std::uint64_t hash) { return hash <= 1 ? 1 : hash; }

// The host's car rules.
struct LobbyLimits {
    std::uint16_t max_power = 0; // in the shown unit; 0 none
    bool garage_cars = true;     // tuned choices allowed
    bool any_car = true;
    bool operator==(const LobbyLimits&) const = default;
};

class CarBuilder {
public:
    CarBuilder(db::SpecDb& db, const sim::Program& program, sim::FileRead read_file);
    ~CarBuilder();
    CarBuilder(const CarBuilder&) = delete;
    CarBuilder& operator=(const CarBuilder&) = delete;

    // The equipment the car races with under the race's tyre rule (0 none); `err` may be null.
    std::optional<sim::Equipment> raced(const CarChoice& choice, int tire_rule, std::string* err) const;
    // FNV-1a 64 over the parameter block's first 4,352 bytes (and the garage tail when tuned);
    // 0 when the car cannot be built, else at least 1.
    std::uint64_t digest(const CarChoice& choice) const;
    // Why this side cannot race the car; empty when it can.
    std::string problem(const CarChoice& choice) const;
    // The shown power (PS, truncated) and weight (kg); 0 when the car cannot be built.
    int power(const CarChoice& choice) const;
    std::uint32_t weight(const CarChoice& choice) const;

private:
    db::SpecDb& db_;
    const sim::Program& program_;
    sim::FileRead read_file_;
    std::unique_ptr<sim::Showroom> showroom_;
};

// The first setting out of the range its part allows; empty when all are in range.
std::string settings_problem(db::SpecDb& db, const sim::Program& program, const sim::Equipment& chosen);

// The host's rules, then the builder's problem; `unit_factor` turns PS into `unit`.
std::string limits_problem(const CarBuilder& builder, const CarChoice& choice, const LobbyLimits& limits,
                           float unit_factor, const std::string& unit);

} // namespace kelv::net
