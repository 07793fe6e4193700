#include "game/net/lan_rules.h"

namespace kelv::net {

LanWear lan_wear(const sim::Program&, std::int32_t) { return {}; }

void lan_boost(const sim::Program&, std::int32_t, sim::ai::Pace&) {}

} // namespace kelv::net
