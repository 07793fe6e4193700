/*
 * Switches the system's text input on and off with the on-screen keyboard and feeds typed
 * characters to a queue. follow compares the top page with on_ once a frame, event fills the queue
 * and the held set, and step empties the queue.
 */
#include "game/menu_pages/menu_typing.h"

#include "engine/ui/text_keyboard.h"
#include "game/app/app.h"
#include "game/menu/runtime.h"

namespace kelv {

namespace {

bool typing_key(SDL_Keycode key) {
    return key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_BACKSPACE || (key >= 32 && key <= 126);
}

} // namespace

void MenuTyping::follow(App& app, menu::Runtime& runtime) {
    menu::LiveWidget* page = runtime.pages().empty() ? nullptr : runtime.pages().back().get();
    const bool wanted = menu::KeyboardTyping::keyboard_of(page) != nullptr;
    if (wanted && !on_) {
        torv::start_text_input(app.window(), true, 0);
        on_ = true;
    } else if (!wanted && on_) {
        stop(app);
    }
}

bool MenuTyping::pending() const { return on_ && (!held_.empty() || !typing_.queued().empty()); }

void MenuTyping::step(menu::Runtime& runtime) {
    if (on_) typing_.step(runtime);
}

void MenuTyping::event(const SDL_Event& event) {
    if (!on_) return;
    if (event.type == SDL_EVENT_TEXT_INPUT) {
        if (event.text.text) typing_.type(event.text.text);
        return;
    }
    if (event.type != SDL_EVENT_KEY_DOWN && event.type != SDL_EVENT_KEY_UP) return;
    const SDL_Keycode key = event.key.key;
    if (!typing_key(key)) return;
    if (event.type == SDL_EVENT_KEY_UP) {
        held_.erase(event.key.scancode);
        return;
    }
    // Printable keys are only recorded as held; their characters arrive by the text event above. A
    // repeat adds nothing, since the set already has the scancode.
    held_.insert(event.key.scancode);
    if (key == SDLK_BACKSPACE) typing_.type("\b");
    else if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && !event.key.repeat) typing_.type("\n");
}

void MenuTyping::stop(App& app) {
    if (on_) torv::stop_text_input(app.window());
    on_ = false;
    // Clearing does not depend on on_, so no held key can keep pending() true in a later session.
    clear();
}

void MenuTyping::clear() {
    held_.clear();
    typing_.clear();
}

} // namespace kelv
