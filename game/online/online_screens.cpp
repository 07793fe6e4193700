#include "game/online/online_screens.h"

#include "game/app/placeholder_screen.h"

namespace kelv {

ScreenPtr make_online_script_screen(App&) { return make_placeholder_screen("Online", "The scripted online test."); }

} // namespace kelv
