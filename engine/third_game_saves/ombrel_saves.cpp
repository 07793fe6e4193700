#include "engine/third_game_saves/ombrel_saves.h"

#include "engine/base/error.h"

namespace torv::game {

OmbrelSaveRule ombrel_save_rule(const std::string&) { return {}; }

std::vector<std::uint8_t> ombrel_save_title_sjis(const VxData&) { return {}; }

GameState import_ombrel_ps2_save(std::span<const std::uint8_t>, const VxData&) {
    throw FormatError("short edition game data: not supported yet");
}

std::vector<std::uint8_t> export_ombrel_ps2_save(const GameState&, const VxData&) {
    throw FormatError("short edition game data: not supported yet");
}

std::vector<std::uint8_t> ombrel_ps2_thumbnail(const GameState&, const VxData&) {
    return std::vector<std::uint8_t>(96, 0);
}

} // namespace torv::game
