#pragma once

// A mod car's files as one package, its serialised form and the paths a package may hold.
//
// Serialised (little-endian): "VX3PKG1" and a zero byte, the name (a length byte and at most
// 255 bytes), u8 file count (modulo 256), then per file its path (the same string form), u32
// size and the bytes. Files go out with the car's ini ("cars/" + name + ".ini", any case of the
// extension) first, then by path as bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torv::game {

inline constexpr char kModPackageMagic[8] = {'V', 'X', '3', 'P', 'K', 'G', '1', '\0'};
inline constexpr std::size_t kModPackageMax = 33554432; // serialised bytes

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

} // namespace torv::game
