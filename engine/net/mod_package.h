#pragma once

// A mod car's files as one package, its serialised form and the paths a package may hold.
//
// Serialised (little-endian): "VX3PKG1" and a zero byte, the name (a length byte and at most
// 255 bytes), u8 file count (modulo 256), then per file its path (the same string form), u32
// size and the bytes. Files go out with the car's ini ("cars/" + name + ".ini", any case of the
// extension) first, then by path as bytes.
//
// Read back by parse_mod_package, which refuses (each text begins "package: "):
//   "too large" (over kModPackageMax bytes), "not a car package" (under 10 bytes or another
//   magic), "bad file count" (not 1 to 8), "truncated", "unsafe path '<path>'",
//   "duplicate path '<path>'" (paths compared in lower case), "the definition must be
//   cars/<name>.ini", "definition too large", "<path> is larger than 16 MB",
//   "<path> is larger than 4 MB", "file type not allowed: <path>", "trailing data",
//   "exactly one car definition expected". Paths in refusals show bytes outside printable
//   ASCII as '?'.
//
// install_mod_package writes a read package as the mod folder <mods>/dl-<first 12 digits of
// its name>: every file and mod.ini go to <mods>-downloads/dl-<12> first, which is renamed
// into place only once all are written; on failure it is removed and the mods folder keeps
// what it had. Refusals: "bad package hash" (the name is not 64 lower-case hex digits),
// "cannot create <folder>", "unsafe path", "<path>: <decoder's error>" (pictures are decoded
// and encoded again, at most 2048 pixels a side), "cannot write <mods>/dl-<12>/<path>",
// "cannot write mod.ini", "cannot install <folder>".
//
// Reading is pure and may run on any thread. Installs run one at a time: they share the
// downloads folder, which the last of them removes once it is empty.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv::game {

inline constexpr char kModPackageMagic[8] = {'V', 'X', '3', 'P', 'K', 'G', '1', '\0'};
inline constexpr std::size_t kModPackageMax = 33554432; // serialised bytes
inline constexpr std::size_t kModPackageMin = 10;
inline constexpr std::size_t kModPackageFilesMax = 8;
inline constexpr std::uint32_t kPackageDefinitionMax = 65536;
inline constexpr std::uint32_t kPackageModelMax = 16777216;
inline constexpr std::uint32_t kPackagePictureMax = 4194304;
inline constexpr std::uint32_t kPackagePictureSideMax = 2048; // pixels, on install
inline constexpr std::size_t kPackageHashDigits = 64;           // SHA-256, lower-case hex
inline constexpr std::size_t kPackageFolderDigits = 12;         // of the hash, in "dl-" names

struct ModPackage {
    struct File {
        std::string path; // relative, '/' separated
        std::vector<std::uint8_t> data;
    };
    std::string name; // the mod car's label
    std::vector<File> files;
};

// The text after the last '.', in lower case ("" without one).
std::string package_extension(std::string_view path);

std::vector<std::uint8_t> serialize_mod_package(const ModPackage& package);

// 1 to 96 bytes; 1 to 3 '/'-separated components of 1 to 48 bytes each, none beginning with
// '.', of ASCII letters, digits, '.', '-' and '_' only.
bool safe_package_path(const std::string& path);

std::optional<ModPackage> parse_mod_package(std::span<const std::uint8_t> bytes, std::string* error);

// The new mod's folder: `mods_folder`, '/' when it lacks one, "dl-" and 12 digits. `mod_name`
// and `author` go into mod.ini with line breaks, '=', '[' and ']' blanked.
std::optional<std::string> install_mod_package(const ModPackage& package, const std::string& package_name,
                                               const std::string& mods_folder, const std::string& mod_name,
                                               const std::string& author, std::string* error);

} // namespace torv::game
