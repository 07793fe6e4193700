#pragma once

// Mod cars as packages for other players: building one from an installed car's files, and
// checking a received one before it is installed.
//
// Both report through the optional error string and never throw; the string is left as it
// was on success. Used by the thread that owns the database.

#include "engine/net/mod_package.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelv::db {
class SpecDb;
struct ModCarDef;
} // namespace kelv::db

namespace kelv::net {

// The files a package may hold beside the car's ini.
inline constexpr std::size_t kPackageNamedFilesMax = 7;

// The definition's file names: thumbnail, dealer picture, logo, model file, menu and race
// models, day, evening and night files; empty ones left out, repeats kept at their first place.
std::vector<std::string> named_files(const db::ModCarDef& def);

// Whether `label` is a car of the disc itself: a GENERIC_CAR label that is no mod car.
bool disc_car(db::SpecDb& db, const std::string& label);

// The serialised package of the installed mod car `label`.
std::optional<std::vector<std::uint8_t>> build_package(db::SpecDb& db, const std::string& label, std::string* err);

// Whether a received package may be installed as the car `label` of this disc.
bool validate_package(const torv::game::ModPackage& package, db::SpecDb& db, const std::string& label, std::string* err);

} // namespace kelv::net
