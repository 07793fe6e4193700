// The menu sounds a race screen's movie names, played through the application's sound.

#pragma once

#include <functional>
#include <string>

namespace kelv {

class App;

namespace race {

// Plays the named menu sound, or nothing while the App has no sound. `app` outlives the callable.
std::function<void(const std::string&)> menu_sound(App& app);

} // namespace race
} // namespace kelv
