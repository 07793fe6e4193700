/*
 * Makes the scripted screen as a ScreenPtr, so callers need not know OnlineScript.
 */
#include "game/online/online_screens.h"

#include "game/online/online_script.h"

namespace kelv {

ScreenPtr make_online_script_screen(App& app) { return std::make_unique<OnlineScript>(app); }

} // namespace kelv
