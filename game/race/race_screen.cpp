/*
 * Answers the scripted race with a titled placeholder screen, ignoring the App.
 */
#include "game/race/race_screen.h"

#include "game/screens/placeholder_screen.h"

namespace kelv {

ScreenPtr make_race_screen(App&) { return make_placeholder_screen("Race", "A scripted race."); }

} // namespace kelv
