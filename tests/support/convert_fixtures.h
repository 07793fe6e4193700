#pragma once

// Synthetic cars for the parameter conversion, written byte by byte into Specs in the
// builder's layout (counts as the database holds them: tyre curves 8, 6 + 6, 4 and 6 points,
// camber grip curves of 4, steering tables of 6), and the program bytes the conversion reads,
// with the reference release's wheel layout rows 0 to 3. Pure code without GoogleTest, for
// tests, benchmarks and fuzz seeds. Callers link kelv_sim.

#include "game/sim/record/spec.h"

#include <cstdint>
#include <map>

namespace kelv::test {

// A rear-driven car with a two-stage turbo, a twelve-point torque curve and six gears.
sim::Spec turbo_car();
// A four-wheel-drive car of kind 3 with a second final drive (mode 3), a ballast and its own
// tyre record for every axle and compound.
sim::Spec awd_car();
// The rear-driven car with an electric drive (layout 7, motor kind 7), a given drag area
// and one widened tyre.
sim::Spec electric_car();
// The four-wheel-drive car with the one-speed hybrid gearbox (kind 3) and motor terms.
sim::Spec hybrid_car();
// The rear-driven car with a kind-1 gearbox, no yaw inertia byte and a ballast.
sim::Spec shifter_car();
// Program bytes for all of them: differential codes, wheel layouts, added masses, the friction rule,
// the power cap share, kind-3 constants, tyre grips, slip speeds, wear loads, and the
// chassis, condition and hold bytes.
std::map<std::uint32_t, std::uint8_t> convert_program_bytes();

} // namespace kelv::test
