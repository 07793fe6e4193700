/*
 * Chooses between the two race screens by the text of KELV_RACE; with the variable unset it falls
 * through to RaceScreen, the one branch that uses own_menus.
 */
#include "game/race/screen/race_screen.h"

#include "game/race/screen/race_session.h"
#include "game/race/flow/race_setup.h"
#include "game/race/screen/split_screen.h"

#include <SDL3/SDL.h>

#include <cstdlib>

namespace kelv {

ScreenPtr make_race_screen(App& app, OwnMenusFactory own_menus) {
    const char* text = SDL_getenv("KELV_RACE");
    if (text && race_text_asks_two_players(text)) return make_split_screen(app, nullptr);
    return std::make_unique<RaceScreen>(app, nullptr, std::move(own_menus));
}

} // namespace kelv
