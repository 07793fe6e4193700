/*
 * Returns a default filter, switched off, whatever the bytes hold.
 */
#include "game/race/glow_filter.h"

namespace kelv::race {

GlowFilter GlowFilter::from_env(std::span<const std::uint8_t>) { return {}; }

} // namespace kelv::race
