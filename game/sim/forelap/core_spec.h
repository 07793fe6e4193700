#pragma once

// The Forelap edition's form of a car's 994-byte core spec: the earlier car model's core spec
// of the Spec with the Forelap rules applied (by label, by mode and from the conversion
// data). Any Spec, label and data give a core spec; byte arithmetic wraps as bytes.
//
// Threads: pure; any thread.

#include "game/sim/forelap/convert.h"
#include "game/sim/record/spec.h"

#include <string>

namespace kelv::sim::forelap {

inline constexpr std::uint32_t kCoreTireAt = 322;
inline constexpr std::uint32_t kCoreTireSize = 112;
// The Spec byte the core spec's steering byte 225 takes: STEER row byte 35.
inline constexpr std::uint32_t kSpecSteerByte = spec_at::steer_curve1 + 10;

// `label` is the car's label in the car database, `mode` 2 or 0.
void core_spec(const Spec& spec, const std::string& label, int mode, const ConvertData& data, CoreSpec& core);

} // namespace kelv::sim::forelap
