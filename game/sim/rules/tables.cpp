/*
 * Decodes the program's packed bytes into the rule tables, gathers the tables other modules read,
 * and finishes converted records for stepping. Most figures here are a byte times a unit factor.
 */
#include "game/sim/rules/tables.h"

#include "engine/base/ee_constants.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/aero.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/speed_part.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::from_int;
using torv::ee::mul;

using torv::ee::constants::kOne;
using torv::ee::constants::kKmh;
using torv::ee::constants::kHundredth;
using torv::ee::constants::kThousandth;
constexpr F kHeatScale{0x46191FFFu};
using torv::ee::constants::kTenth;
using torv::ee::constants::kHundred;

// A byte times a factor; a zero byte gives +0 without the product.
F scaled(std::int32_t v, F factor) { return v != 0 ? mul(from_int(v), factor) : F{}; }

} // namespace

Tables tables(const Program& program, const torv::sim::exact::Statics&) {
    Tables t{};
    t.class_grip = {20, 20, 20, 20};

    std::array<std::uint8_t, 8> slip{};
    for (std::uint32_t k = 0; k < 8; ++k) slip[k] = program.b(0x620D8C + k);
    t.slip = slip_bytes(slip);

    const std::uint8_t n = program.b(0x620CE3);
    // The count is stored as read, even above 8, while the loop fills at most the eight entries.
    t.road.count = n;
    for (std::uint32_t k = 0; k < n && k <= 7; ++k) {
        // Speeds are held in steps of two: a byte of 50 stands for 100 before the unit factor.
        t.road.curve_speed[k] = scaled(2 * program.b(0x620CE4 + k), kKmh);
        t.road.curve_factor[k] = scaled(program.b(0x620CEC + k), kThousandth);
    }
    for (std::uint32_t j = 0; j < 24; ++j) {
        // Two bytes, low one first, read as signed: 0x9C, 0xFF is -100, which the hundredth scales
        // to about -1.
        const auto v = static_cast<std::int16_t>(program.b(0x620D0C + 2 * j) | program.b(0x620D0D + 2 * j) << 8);
        t.road.surface_coef[j] = scaled(v, kHundredth);
    }

    t.slip_force.steer_mode = 1;
    t.slip_force.camber_range = F{program.u32(0x620764)};
    t.slip_force.camber_gain = F{program.u32(0x620768)};
    t.slip_force.slip_average = 1;
    t.drive = drive_tables(program);
    t.body = body_globals(program);
    t.aid = aid_tables(program);
    t.aero = aero_globals(program);
    t.pad = pad_tables(program, 0);
    t.slide = slide_tables(program);
    t.feel = feel_tables(program);
    t.condition = condition_table(program);

    t.steer = steer_tables(program);
    t.force = force_tables(program);
    // Replaces the 1 set earlier, so it has to follow `steer_tables`.
    t.slip_force.steer_mode = t.steer.offset_mode;

    auto& heat = t.heat_consts.values;
    // Keeps the two divisors below from being zero; a byte of 0 acts as 1.
    const auto at_least_one = [](std::uint8_t v) { return std::int32_t{v == 0 ? std::uint8_t{1} : v}; };
    heat[0] = torv::ee::div(kOne, mul(from_int(at_least_one(program.b(0x620D84))), kHeatScale));
    // A byte of 5 gives about 1 / 50.
    heat[1] = torv::ee::div(kOne, mul(mul(from_int(at_least_one(program.b(0x620D85))), kTenth), kHundred));
    heat[2] = scaled(program.b(0x620D86), kKmh);
    heat[3] = scaled(program.b(0x620D87), kHundredth);
    return t;
}

// Reads the curves from `record.car.p`, so the car's parameters must be filled in before this
// call.
void step_params(const Spec& spec, Record& record) {
    InputExtra& input = record.extra.input;
    input.steer_b = record.car.p.steer_b;
    input.steer_c = record.car.p.steer_c;
    input.steer_a = record.car.p.steer_a;
    // 149 gives 0 and 150 gives 1.
    input.x10d3 = spec.u8(528) > 149 ? 1 : 0;
    speed_part_params(record.extra.near, spec);
}

// Only zero counts as unset; negative values pass through unchanged.
std::array<std::int8_t, 4> single_race_class_grip(std::array<std::int8_t, 4> grip) {
    for (std::int8_t& g : grip)
        if (g == 0) g = 20;
    return grip;
}

std::array<std::int8_t, 4> event_class_grip(std::span<const std::uint8_t> row) {
    constexpr std::size_t kAt = 83;
    std::array<std::int8_t, 4> grip{};
    // The length is checked for all four bytes at once, so a short row yields four zeros and never
    // a partly filled result.
    if (row.size() >= kAt + grip.size())
        for (std::size_t k = 0; k < grip.size(); ++k) grip[k] = static_cast<std::int8_t>(row[kAt + k]);
    return grip;
}

} // namespace kelv::sim::rules
