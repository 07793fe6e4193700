#pragma once

// Typing on the menus' on-screen keyboards with the computer's keyboard: typed letters,
// backspace and newline wait in a queue and are pressed one a frame on the top page's
// keyboard, as the focus move and accept key that the pad would give, so the page's own
// scripts enter them.
//
// Threads: the Runtime's thread.

#include <deque>
#include <string>

namespace kelv::menu {

class LiveWidget;
class Runtime;

class KeyboardTyping {
public:
    // Keeps the letters (lowered), "\b" and "\n" of the text; drops every other byte.
    void type(const std::string& text);
    // Presses at most one queued character while the Runtime is idle; true while characters
    // wait and the top page has a keyboard.
    bool step(Runtime& runtime);
    // The nearest ancestor of the page's "key_enter" that has an "InputTextFace" child, below
    // the page; null when there is none.
    static LiveWidget* keyboard_of(LiveWidget* page);
    // Drops every queued character.
    void clear() { queue_.clear(); }

    const std::deque<char>& queued() const { return queue_; }

private:
    std::deque<char> queue_;
};

} // namespace kelv::menu
