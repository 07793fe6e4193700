#pragma once

// Livery packages of the third game: a livery folder's "livery.ini" and its pictures, each
// named by the key of the car texture it paints over, as one archive that travels between
// players.
//
// Serialised (little-endian): "VX3RLIV1", u16 file count N, then per file a length byte, the
// name, u32 size S and the data. Readable packages hold 10 to kLiveryPackageMax bytes, 1 to
// 64 files, at most 16 MiB of data together, and only safe names (1 to 96 bytes of ASCII
// letters, digits, '-', '.' and '_', not beginning with '.').
//
// parse refuses: "not a livery package", "bad file count", "package truncated or too large",
// "bad file name", "package truncated". validate refuses: "two livery.ini files", "<name>:
// only livery.ini and pictures named by a key", "no livery.ini", "no pictures", "livery.ini:
// <paint file error>", "livery.ini names <m>, not <model>", "<m> has no paint <i> here",
// "<name>: not one of <m>'s textures here", "<name>: not a PNG", "<name>: larger than 4096
// pixels a side", "<name>: <PNG error>". build refuses: "not a livery", "<m>'s textures
// cannot be read", "more than 16 MB of pictures", "nothing painted". install refuses: "bad
// package hash", "cannot create <folder>", "unsafe name", "<name>: <PNG error>", "cannot
// write <path>" (also for a path that is a symbolic link).
//
// Installed liveries go to <mods>/downloaded_liveries/liveries/dl-<first 12 of the hash>;
// every picture is decoded and encoded again so that only its pixels are written.
//
// Threads: free functions keeping no state; install writes only inside its folder.

#include "engine/third_game_saves/custom_paints.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv {
class Vfs;
namespace data {
class CarDatabase;
}
} // namespace torv

namespace torv::game {

inline constexpr char kLiveryPackageMagic[8] = {'V', 'X', '3', 'R', 'L', 'I', 'V', '1'};
inline constexpr std::size_t kLiveryPackageMin = 10;
inline constexpr std::size_t kLiveryPackageMax = 16842752; // 16 MiB of data and the records
inline constexpr std::size_t kLiveryFilesMax = 64;
inline constexpr std::uint64_t kLiveryDataMax = 16777216;
inline constexpr std::size_t kLiveryNameMax = 96;
inline constexpr std::uint32_t kLiveryPictureSideMax = 4096;
inline constexpr std::size_t kLiveryHashDigits = 12; // of the package hash, in "dl-" names
inline constexpr char kDownloadedLiveriesMod[] = "downloaded_liveries";

struct LiveryPackage {
    struct File {
        std::string name;
        std::vector<std::uint8_t> data;
    };
    std::vector<File> files;
};

// 1 to 96 bytes, not beginning with '.', of ASCII letters, digits, '-', '.' and '_'.
bool safe_livery_file_name(std::string_view name);

// The package of a custom paint's livery folder: its pictures masked to what they paint over
// the car's textures for that paint. `database` may be null.
std::optional<std::vector<std::uint8_t>> build_livery_package(const race::CustomPaint& paint, const Vfs& vfs,
                                                              std::string* error, const data::CarDatabase* database);
std::vector<std::uint8_t> serialize_livery_package(const LiveryPackage& package);
std::optional<LiveryPackage> parse_livery_package(std::span<const std::uint8_t> bytes, std::string* error);
// Whether the package fits this disc's paints and textures; `model` empty takes any model.
bool validate_livery_package(const LiveryPackage& package, const Vfs& vfs, const std::string& model,
                             std::string* error, const data::CarDatabase* database);
// Writes the files and returns the livery folder; `from` joins livery.ini as "from = ".
std::optional<std::string> install_livery_package(const LiveryPackage& package, const std::string& hash,
                                                  const std::string& mods_folder, const std::string& from,
                                                  std::string* error);
// "downloaded_liveries/dl-" and the first 12 characters of the hash.
std::string downloaded_livery_id(const std::string& hash);

} // namespace torv::game
