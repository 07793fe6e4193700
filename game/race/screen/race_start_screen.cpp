/*
 * Chooses the screen by exact sequence name; whichever is built gets the address of the caller's
 * start request.
 */
#include "game/race/screen/race_start_screen.h"

#include "game/race/screen/race_session.h"
#include "game/race/screen/split_screen.h"

namespace kelv {

ScreenPtr make_race_screen(App& app, const RaceStart& start) {
    if (start.sequence == "split_battle") return make_split_screen(app, &start);
    return std::make_unique<RaceScreen>(app, &start);
}

} // namespace kelv
