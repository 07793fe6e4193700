#include "game/race/screen/split_screen.h"

#include "game/app/placeholder_screen.h"

namespace kelv {

ScreenPtr make_split_screen(App&, const RaceStart*) {
    return make_placeholder_screen("Split-screen race", "A race of two players on one screen.");
}

} // namespace kelv
