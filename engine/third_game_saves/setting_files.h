#pragma once

// The career's saved car settings (`GameState::setting_files`, oldest first): saving a car's
// settings (at most ten files a car label), writing into a chosen slot, deleting, the newest
// file of a car, and applying a file back group by group where the car still has the part
// the group belongs to. Nothing throws; the state belongs to the caller's thread.

#include "engine/saves/vxmode_save.h"

#include <cstdint>
#include <string>

namespace torv::game {

inline constexpr std::size_t kSettingFilesPerCar = 10;

// Appends a file of the car; then drops that car's oldest files above ten.
void save_setting_file(GameState& state, const GarageCar& car);
// Replaces the file at `slot` (keeping its info text) by a new one at the end; any other slot
// only appends.
void write_setting_file(GameState& state, const GarageCar& car, std::int32_t slot, std::int64_t info_stamp,
                        std::int32_t info_number);
// False when there is no file at the index.
bool delete_setting_file(GameState& state, std::int32_t index);
// The last file of the car label, or null.
const SettingFile* latest_setting_file(const GameState& state, const std::string& label);
// -1 for another car's file; otherwise the number of the nine groups not applied.
std::int32_t apply_setting_file(const SettingFile& file, GarageCar& car);

} // namespace torv::game
