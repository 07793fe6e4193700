#pragma once

// Mod wheel definitions: one small ini file a wheel in a mod's wheels folder.
//
//   [wheel]  label, brand, model / menu / race (a file of the mod, or "disc:<wheel>"),
//            picture, for_sale
//   [shape]  depth, dish, lip
//   [brand]  logo
//
// A definition is always produced; the first problem found is its `error`, in words for
// the mod's author. File names are joined to the mod folder only when they stay inside it.
// The [shape] values are checked here; what a shape does to a rim's model is the rims' part,
// registered with the file system (Vfs::set_rim_wrapper). Pure functions apart from the host
// reads; any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

// Definition files larger than this are not read.
inline constexpr std::uint64_t kMaxModWheelFileBytes = 1024 * 1024;

// A wheel's [shape]: depth, dish and lip.
struct RimShape {
    float depth = 1.0f;
    float dish = 0.0f;
    float lip = 1.0f;
};

// Exactly the neutral shape 1, 0, 1.
bool is_identity(const RimShape& shape);

// All finite, 0.25 <= depth <= 4, -0.5 <= dish <= 0.5, 0.25 <= lip <= 4.
bool valid_rim_shape(const RimShape& shape);

struct ModWheelDef {
    std::string path;    // host path of the definition file
    std::string mod;     // id of the mod that holds it
    std::string label;   // lower case
    std::string brand;   // the wheel shop maker, as written
    std::string model;   // host path, "disc:<wheel>" or empty
    std::string menu;    // the same, for the menus
    std::string race;    // the same, for races
    std::string picture; // host path or empty
    std::string logo;    // host path or empty
    bool for_sale = true;
    RimShape shape;
    std::string error; // empty when usable
};

// Reads and parses the host file with file checks on; an unreadable file gives a
// definition with only path and mod set and the error "cannot be read".
ModWheelDef load_mod_wheel(const std::string& path, const std::string& mod, const std::string& folder);

ModWheelDef parse_mod_wheel(std::string_view text, const std::string& path, const std::string& mod,
                            const std::string& folder, bool check_files);

// The wheel name after an exact "disc:" prefix, or empty.
std::string disc_rim(std::string_view reference);

// 1 to 32 bytes of a-z, 0-9 and '_'.
bool valid_wheel_label(std::string_view label);

// The ASCII letters and digits of the trimmed brand (only its first word when asked),
// lowered; every other byte dropped.
std::string wheel_brand_key(std::string_view brand, bool first_word);

// The definitions listed in the generated file "mods/.wheels" of `read`, reloaded from
// their files; a listed error replaces an empty one.
using VfsReadFn = std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>;
std::vector<ModWheelDef> mod_wheels(const VfsReadFn& read);

} // namespace torv
