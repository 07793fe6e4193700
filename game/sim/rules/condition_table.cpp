/*
 * Decodes nine consecutive program bytes into distance limits and loss factors; a zero byte skips
 * the conversion and gives zero.
 */
#include "game/sim/rules/condition_table.h"

#include "engine/base/ee_constants.h"
#include "game/program/program.h"

namespace kelv::sim {

ConditionTable condition_table(const Program& program) {
    using torv::ee::constants::kHalf;
    using torv::ee::constants::kThousandth;
    auto at = [&](std::uint32_t i) { return program.b(0x620DA8 + i); };
    // A byte times 100000 as a float: products of 2^24 and above lose their low bits.
    auto distance = [](std::uint8_t v) { return v ? torv::ee::from_int(std::int32_t{v} * 100000) : torv::ee::F{}; };
    auto loss = [](std::uint8_t v) { return v ? torv::ee::mul(torv::ee::from_int(v), kThousandth) : torv::ee::F{}; };
    // Flips the sign bit alone, so a zero distance becomes negative zero.
    auto neg = [](torv::ee::F a) { return torv::ee::F{a.bits ^ torv::ee::kSignBit}; };
    ConditionTable t;
    t.engine_break_in = neg(distance(at(0)));
    t.engine_break_in_loss = loss(at(1));
    t.engine_wear_start = distance(at(2));
    // The engine's end is stored as a span after its start: bytes 3 and 2 give 300000 and 500000.
    // The oil's end below is a distance of its own.
    t.engine_wear_end = torv::ee::add(t.engine_wear_start, distance(at(3)));
    t.engine_wear_loss = loss(at(4));
    t.oil_fresh = torv::ee::mul(neg(distance(at(5))), kHalf);
    t.oil_effect = loss(at(6));
    t.oil_wear_start = distance(at(7));
    t.oil_wear_end = distance(at(8));
    t.oil_wear_off = program.release == Release::japan && program.full_game ? 1 : 0;
    return t;
}

} // namespace kelv::sim
