/*
 * Chooses the screen for a requested race: split_battle gets the split screen, other sequences a
 * RaceScreen without its own menus factory.
 */
#include "game/race/race_start_screen.h"

#include "game/race/race_session.h"
#include "game/race/split_screen.h"

namespace kelv {

ScreenPtr make_race_screen(App& app, const RaceStart& start) {
    if (start.sequence == "split_battle") return make_split_screen(app, &start);
    return std::make_unique<RaceScreen>(app, &start);
}

} // namespace kelv
