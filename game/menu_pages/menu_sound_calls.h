#pragma once

// The menus' sound calls served by the application's sounds: only calls on the object
// "sound"; argument texts are empty when absent, numbers take their defaults unless the
// argument is an integer or a float.

#include "game/menu/runtime.h"
#include "game/sound/app_sound.h"

namespace kelv {

void serve_menu_sound(audio::MenuSound& sound, audio::SoundLibrary& library, const menu::SoundCall& call);

} // namespace kelv
