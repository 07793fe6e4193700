#pragma once

// Complete synthetic disc images of the game: an ISO 9660 image made by xorriso holding
// SYSTEM.CNF, a program file and volume files, and the same image as a CHD made by
// chdman. Each builder fails the current test on error.

#include "tests/support/disc_images.h"
#include "tests/support/game_volume.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kelv::test {

inline constexpr const char* kSampleSystemCnf = "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n";

struct GameDiscSpec {
    std::string system_cnf = kSampleSystemCnf; // empty: no SYSTEM.CNF
    std::string program_name = "CORE.VX4";     // empty: no program file
    std::string program = program_file(0x100000, "program image contents");
    std::vector<IsoFile> volumes;              // root files, e.g. {"VX4.VOL", paged_volume(...)}
    std::vector<IsoFile> extra;
};

// The full form: one VX4.VOL with a paged index over the files.
GameDiscSpec full_disc(const std::vector<GameFile>& files, const PagedOptions& options = {});
// The Forelap form: one VX4.VOL whose front table is its directory.
GameDiscSpec forelap_disc(const std::vector<GameFile>& files);

std::filesystem::path make_game_iso(const std::filesystem::path& out, const GameDiscSpec& spec);
// The ISO converted by chdman (DVD-style 2048-byte units).
std::filesystem::path make_game_chd(const std::filesystem::path& out, const std::filesystem::path& iso);

// The byte offset of a root file's data inside an ISO image made by make_game_iso.
std::uint64_t iso_file_offset(const std::filesystem::path& iso, const std::string& name);

} // namespace kelv::test
