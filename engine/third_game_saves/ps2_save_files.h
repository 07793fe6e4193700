#pragma once

// The third game's console save as files: the save folder (icon0.ico and icon.sys from the
// disc's menu/icon/, the game data file named like the folder, thumbnail), packed into a .psu
// export, an 8 MB card image or the bare game data, or written as a host folder; and the
// game data found again in a save folder, a folder holding it, a card image, a .psu or a bare
// payload.
//
// Failures throw FormatError: "disc: menu/icon/icon.sys or <icon> missing" (missing, not 964
// bytes or not "PS2D"), "no game save of this disc (<name>) in <path>", "no game save of this
// disc (<name>) found", "cannot read <path>", "cannot write <path>", and the messages of the
// game data, card and .psu readers.
//
// Save names come from a process-wide table of three (Japan, Europe, every other region),
// replaceable with set_ps2_game_dirs; the table is guarded by a lock. Other calls run on the
// caller's thread over read-only career data.

#include "engine/saves/vxmode_save.h"
#include "engine/vfs/mod_wheel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace torv::game {

struct VxData;

struct Ps2SaveFile {
    std::string name;
    std::vector<std::uint8_t> data;
};

enum class Ps2Export { psu = 0, card = 1, raw = 2 };

inline constexpr std::size_t kIconSysBytes = 964;

// The save folder name of the full edition's disc of the region.
std::string ps2_game_dir(std::uint32_t region);
// Replaces the names for regions 0 (Japan), 2 (Europe) and every other region, in that order.
void set_ps2_game_dirs(std::array<std::string, 3> names);
// The full edition's ps2_game_dir, the short edition's own folder name.
std::string ps2_save_name(const VxData& data);

std::vector<Ps2SaveFile> export_ps2_save_files(const GameState& state, const std::shared_ptr<const VxData>& data,
                                               const VfsReadFn& disc);
// By the path's last four characters, any case: ".ps2"/".mcd" card, ".raw" raw, else psu.
Ps2Export ps2_export_format(const std::string& path);
std::vector<std::uint8_t> export_ps2_save_container(const GameState& state, const std::shared_ptr<const VxData>& data,
                                                    const VfsReadFn& disc, Ps2Export format);
// A container for a path ending in .psu, .ps2, .mcd or .raw, else a save folder inside the
// folder at the path.
void export_ps2_save_path(const GameState& state, const std::shared_ptr<const VxData>& data, const VfsReadFn& disc,
                          const std::string& path);
GameState import_ps2_save_path(const std::string& path, const VxData& data);
// The game data a file's bytes hold, found as import_ps2_save_path finds it; `path` names
// the file (its ending picks a .psu) and goes into messages.
GameState import_ps2_save_bytes(std::span<const std::uint8_t> bytes, const std::string& path, const VxData& data);

} // namespace torv::game
