#pragma once

// The game's completion in permille as the career scripts compute it: the first figure of
// "VXmodeProject::getRaceEventRecordStatistics", called afresh with the module's cached
// figures ("cached_achievement", "cached_avex_score") reset to nil. -1 without the module or
// the function, or for an answer that is not an array with a first element. Script errors
// pass on; the caller sets the step count.
//
// Threads: the Runtime's thread.

#include <cstdint>

namespace kelv::menu {

class Runtime;

std::int32_t completion_permille(Runtime& runtime);

} // namespace kelv::menu
