#pragma once

// The sweep screen's SDL log output function: while a sweep screen exists it counts the
// messages of warning level and above and keeps their texts (up to the one that passes 599
// characters), then hands every message to the output it replaced. Any thread may log; the
// counts sit behind a mutex that is never held while logging.

#include <SDL3/SDL.h>

namespace kelv {

void tap_log(void* user_data, int category, SDL_LogPriority priority, const char* message);

} // namespace kelv
