#pragma once

// A local human's pad frame for one step of the exact race: from the player's emulated
// console pad, read as the third game reads a pressure-sensitive pad or a steering wheel
// and refined with the host's finer axis and pressure values, or from already-mapped
// control inputs. Any pad state gives a defined frame: a fine axis outside -1 .. 1 counts
// as the nearer end, a NaN one as the pad's axis byte gives it.
//
// exact_pad_frame reads the program's controller settings and stick curve and throws their
// std::out_of_range when the program lacks them.
//
// Threads: pure functions; any thread.

#include "engine/input/control_inputs.h"
#include "engine/input/pad_state.h"
#include "engine/sim/exact/program_data.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_race/race_field.h"

namespace torv::race {

sim::exact::ThirdPadFrame exact_pad_frame(const PadState& pad, const ExactHuman& human,
                                          const sim::exact::ProgramData& program);

// Every channel analog; steering beyond -1 .. 1 counts as full lock, pedals outside 0 .. 1
// as the nearer end.
sim::exact::ThirdPadFrame exact_inputs_frame(const sim::ControlInputs& inputs, bool reverse);

} // namespace torv::race
