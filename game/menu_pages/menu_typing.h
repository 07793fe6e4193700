#pragma once

// The menu viewer's keyboard input: the system's text input is on while the top page shows
// an on-screen keyboard, and typed text, Backspace and Return go to its keys.
//
// Threads: the main thread.

#include "game/menu_actors/keyboard_typing.h"

#include <SDL3/SDL_events.h>

namespace kelv {

class App;

namespace menu {
class Runtime;
}

class MenuTyping {
public:
    // Once a frame while the menus run: text input on or off, then one key press.
    void frame(App& app, menu::Runtime& runtime);
    // Text input events, Backspace (repeats too) and Return or keypad Enter (no repeats).
    void event(const SDL_Event& event);
    // Turns the system's text input off when it was on.
    void stop(App& app);

    menu::KeyboardTyping typing;

private:
    bool on_ = false;
};

} // namespace kelv
