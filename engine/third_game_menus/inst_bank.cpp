/*
 * Defines the InstBank destructor out of line with default behaviour.
 */
#include "engine/third_game_menus/inst_bank.h"

namespace torv::sound {

InstBank::~InstBank() = default;

} // namespace torv::sound
