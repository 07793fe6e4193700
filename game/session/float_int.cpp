/*
 * Converts through saturate_cast, so callers need no range check first.
 */
#include "game/session/float_int.h"

#include "engine/base/saturate.h"

namespace kelv::menu::args {

std::int32_t to_int(float value) { return torv::saturate_cast<std::int32_t>(value); }

} // namespace kelv::menu::args
