#include "game/screens/screens.h"

#include "game/app/app.h"
#include "game/app/placeholder_screen.h"

namespace kelv {

ScreenPtr make_quick_race_screen(App&) { return make_placeholder_screen("Quick race", "The quick race setup."); }

} // namespace kelv
