#pragma once

// The console program's parameter conversion: one car's Spec becomes the console parameter
// block, bit for bit, in console float arithmetic (torv::ee) and with the program's own
// tables read through Program::b. Online play digests the block's first 4,352 bytes, so every
// byte written here is part of what two machines must agree on.
//
// Precondition of convert: bytes 0 to 4351 of the block are zero and its address holds
// param::kAddress. Nothing fails; a Spec from a mod-car package may carry any bytes: its
// curve and table counts are first cut to the slots the block holds (a Spec from build_spec
// is never changed by this), and no read or write leaves the block or the Spec.
//
// Threads: no state between calls; one conversion per block at a time, any thread.

#include "engine/base/ee_float.h"
#include "game/sim/record/param_block.h"
#include "game/sim/record/spec.h"
#include "game/sim/rules/condition_table.h"

#include <array>
#include <cstdint>

namespace kelv::sim {

struct Program;
namespace rules {
struct Tables;
}

// The conversion's second input, read-only.
struct ConvertIn {
    std::int32_t mode = 0;                       // the entrant's mode byte, sign-extended
    std::array<std::uint8_t, 128> car_globals{}; // the console's car globals block
    const std::array<std::uint8_t, 32>* condition = nullptr; // null: a neutral condition
};

// Written only when the caller passes one (the record build passes none).
struct ConvertGlobals {
    std::uint32_t body_switch = 0;
    std::array<torv::ee::F, 8> body_terms{};
    std::uint8_t awd_switch = 0;
    std::array<torv::ee::F, 2> awd_terms{};
};

// True for a car whose wheel layout is 1 or whose category is 6: it takes its wheelbase,
// axle offsets and tyre sizes from the program's special-car table.
bool special_car(const Spec& spec);

void convert(Spec spec, const Program& program, const rules::Tables& tables, const ConvertIn& in, ParamBlock& block,
             ConvertGlobals* globals);

} // namespace kelv::sim
