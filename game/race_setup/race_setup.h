#pragma once

// The race setup screens.

#include "game/app/screen.h"

namespace kelv {

class App;

// The quick race screen over the open disc's events. Throws torv::FormatError "This disc's
// events are not read yet." without a database or file system; failures of the scripts
// that list the events pass through.
ScreenPtr make_quick_race_screen(App& app);

} // namespace kelv
