/*
 * Wraps the application's menu sound in a callable that looks the sound up anew on each call.
 */
#include "game/race/screen/menu_sound.h"

#include "game/app/app.h"
#include "game/sound/app_sound.h"

namespace kelv::race {

std::function<void(const std::string&)> menu_sound(App& app) {
    return [&app](const std::string& name) {
        if (audio::AppSound* sound = app.sound()) sound->menu().play(name);
    };
}

} // namespace kelv::race
