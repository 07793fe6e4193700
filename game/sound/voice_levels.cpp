// The voice priority of a level and the game pitch of a chip pitch: the two conversions the
// layer players and the driver's notes share.

#include "game/sound/voice_levels.h"

#include "engine/base/ee_float.h"

#include <algorithm>

namespace kelv::audio {

std::uint32_t level_priority(float level) {
    using namespace torv::ee;
    const F x{from_host(level).bits & ~kSignBit};
    if (is_zero(x)) return 0;
    if (compare(x, from_host(1.0f)) >= 0) return 2147483646u;
    const std::int32_t p = to_int(mul(F{0x4EFFFFFFu}, x));
    return static_cast<std::uint32_t>(std::min<std::int64_t>(std::max(p, 0), 2147483646));
}

} // namespace kelv::audio

namespace kelv::sound {

std::uint16_t game_pitch_for_spu(std::uint16_t pitch) {
    const std::uint32_t n = (static_cast<std::uint32_t>(pitch) * 4096u + 3762u) / 3763u;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(n, 65535u));
}

} // namespace kelv::sound
