#pragma once

// Controller and key glyphs of the button font, and the prompt table of the current input.
// Glyph functions give a text drawn with the button font (see ui_font::prompt_glyph), a
// plain word for buttons named on the pad itself, or an empty text. Main thread only.

#include "engine/input/input_source.h"
#include "engine/input/pad_state.h"
#include "engine/ui/ui.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_scancode.h>

#include <string>

namespace torv {

class InputManager;

enum class PadFamily : std::uint8_t { PlayStation = 0, Xbox = 1, Nintendo = 2, Generic = 3 };

PadFamily pad_family(SDL_GamepadType type);
std::string pad_button_glyph(PadFamily family, SDL_GamepadType type, SDL_GamepadButton button,
                             SDL_GamepadButtonLabel label);
std::string pad_axis_glyph(PadFamily family, SDL_GamepadAxis axis, InputSource::Half half);
std::string key_glyph(SDL_Scancode scancode);
std::string ps2_glyph(PadButton button);

// The prompts of the first player for this frame: console glyphs while the touch controls
// show, otherwise what the player's menu bindings name on the device in use.
PromptTable button_prompts(const InputManager& input, bool touch_shown, bool touch);

} // namespace torv
