#pragma once

// The text save of a third-game career, "TORV-VXMODE 1": one keyword line (or a short block)
// for each part of the state, ending "end"; engine/saves/vxmode_save.h reads it back. Texts
// are one token each ("-" for an empty one, bytes the reader would split on or that are not
// ASCII as "%XX"); floats in '%.12g' form, always in the "C" form whatever the locale.
// A non-finite float is written as the field's "none": -1 for licence, machine-test and
// short-edition licence times, 0 elsewhere, so every state writes a text the reader takes.
// The car's `auto_final` is not kept. Pure; any thread may call it.

#include "engine/saves/vxmode_save.h"

#include <string>

namespace torv::game {

std::string save_to_text(const GameState& state);

} // namespace torv::game
