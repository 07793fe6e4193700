#include "engine/third_game_career/ombrel_rules.h"

namespace torv::game {

OmbrelRules ombrel_rules(const VxData&) { return OmbrelRules(); }

} // namespace torv::game
