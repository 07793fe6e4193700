#include "game/menu_pages/menu_typing.h"

#include "engine/ui/text_keyboard.h"
#include "game/app/app.h"
#include "game/menu/runtime.h"

namespace kelv {

void MenuTyping::frame(App& app, menu::Runtime& runtime) {
    menu::LiveWidget* page = runtime.pages().empty() ? nullptr : runtime.pages().back().get();
    const bool wanted = menu::KeyboardTyping::keyboard_of(page) != nullptr;
    if (wanted != on_) {
        if (wanted) torv::start_text_input(app.window(), true, 0);
        else torv::stop_text_input(app.window());
        on_ = wanted;
    }
    typing.step(runtime);
}

void MenuTyping::event(const SDL_Event& event) {
    if (!on_) return;
    if (event.type == SDL_EVENT_TEXT_INPUT && event.text.text) {
        typing.type(event.text.text);
    } else if (event.type == SDL_EVENT_KEY_DOWN) {
        if (event.key.key == SDLK_BACKSPACE) typing.type("\b");
        else if ((event.key.key == SDLK_RETURN || event.key.key == SDLK_KP_ENTER) && !event.key.repeat)
            typing.type("\n");
    }
}

void MenuTyping::stop(App& app) {
    if (on_) torv::stop_text_input(app.window());
    on_ = false;
}

} // namespace kelv
