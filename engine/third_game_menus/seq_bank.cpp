/*
 * Defines the bank's destructor out of line, with default behaviour.
 */
#include "engine/third_game_menus/seq_bank.h"

namespace torv::sound {

SeqBank::~SeqBank() = default;

} // namespace torv::sound
