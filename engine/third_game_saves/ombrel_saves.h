#pragma once

// The short edition's console saves: entry points that its own rules complete. Until then
// the import and the export refuse with FormatError "short edition game data: not supported
// yet", the thumbnail is a zero record and the save rule names nothing.
//
// Threads: pure functions.

#include "engine/saves/vxmode_save.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::game {

struct VxData;

inline constexpr std::uint16_t kOmbrelGameDataVersion = 100;

struct OmbrelSaveRule {
    std::string folder; // the save folder's name
    std::string icon;   // the icon file name under menu/icon/
};

OmbrelSaveRule ombrel_save_rule(const std::string& gcf_path);
std::vector<std::uint8_t> ombrel_save_title_sjis(const VxData& data);
GameState import_ombrel_ps2_save(std::span<const std::uint8_t> bytes, const VxData& data);
std::vector<std::uint8_t> export_ombrel_ps2_save(const GameState& state, const VxData& data);
std::vector<std::uint8_t> ombrel_ps2_thumbnail(const GameState& state, const VxData& data);

} // namespace torv::game
