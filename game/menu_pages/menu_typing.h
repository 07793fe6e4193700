#pragma once

// The menu viewer's keyboard input: the system's text input is on while the top page shows
// an on-screen keyboard, and typed text, Backspace and Return go to its keys. While text
// input is on, the scancodes of the typing keys held down (Return, keypad Enter, Backspace
// and the printable keys) are kept, so that the pad's buttons can wait until typing is done.
//
// Threads: the main thread.

#include "game/menu_actors/keyboard_typing.h"

#include <SDL3/SDL_events.h>

#include <set>

namespace kelv {

class App;

namespace menu {
class Runtime;
}

class MenuTyping {
public:
    // Text input on while the top page has a keyboard; off (held keys and queue cleared)
    // when it has none or there is no page.
    void follow(App& app, menu::Runtime& runtime);
    // Text input is on and a typing key is held or characters wait.
    bool pending() const;
    // Presses at most one queued character while text input is on.
    void step(menu::Runtime& runtime);
    // While text input is on: typed text, the held set, Backspace (repeats too) and Return or
    // keypad Enter (no repeats).
    void event(const SDL_Event& event);
    // Turns the system's text input off when it was on; the held keys and queue are cleared.
    void stop(App& app);

    bool on() const { return on_; }
    const menu::KeyboardTyping& typing() const { return typing_; }

private:
    void clear();

    menu::KeyboardTyping typing_;
    std::set<SDL_Scancode> held_;
    bool on_ = false;
};

} // namespace kelv
