#pragma once

// The test a mod car package received from another player must pass before anything of it is
// used. The definition is the last ".ini" file of the package; it must parse, name the car
// asked for and borrow from a donor on this disc; its values must be plausible; every file it
// references must be a safe relative path; the package must hold exactly those files; bodies
// are ".glb" and pictures ".png" files whose contents stay within their limits.
//
// Plausible (inclusive): weight 300-5,000 kg; length 2,000-7,000, width 1,200-2,700, height
// 800-2,600 mm; wheelbase 1,500-4,500, tracks 1,000-2,400 mm; front weight 20-80 %; drag
// 0.1-1.5, frontal area 0.8-6.0 m²; ride height 30-400 mm; power and rated power 1-1,500 kW,
// torque 1-3,000 Nm; maximum engine speed 1,000-25,000, idle 0-3,000, base 0-25,000 rpm;
// regeneration 0-1,000 kW, 0-3,000 Nm, 0-1.5 g; motor inertia 0-10; output 50-200 %; front
// torque 0-100 %; final drive 1-15, reverse 0.5-8; grip 50-150 %; whine order 0-200, whine and
// inverter levels 0-4; at most 64 raw values; body offset -500 to 500 mm. Unset values pass;
// set decimals must be finite. Gear ratios 0.2-20; curve points 0-25,000 rpm and 0-3,000 Nm.
// Contents: PNG files at most 2,048 pixels a side (refused from the header before decoding);
// bodies of at most 500,000 vertices, loaded with textures of at most 2,048 pixels a side.
//
// Refusals, the first failing one written to `error`:
//   "package is for <name>, not <label>" (before any file is read), "no car definition",
//   "definition: <parser's message>", "definition names <label>, not <name>",
//   "its donor car <donor> is not on this disc", "implausible <group>" (the first failing of
//   "weight", "dimensions", "wheelbase / track", "weight distribution", "aerodynamics",
//   "ride height", "power / torque", "engine speed", "regeneration", "motor inertia",
//   "output factor", "torque split", "final drive", "tyre grip", "motor sound", "raw values",
//   "body offset"), "implausible gear ratio", "implausible torque curve",
//   "unsafe reference '<path>'", "the package's files do not match what the definition
//   references", "the body must be a .glb file", "pictures must be .png files",
//   "<path>: not a PNG of at most 2048 x 2048", "<path>: more than 500,000 vertices",
//   "<path>: <the PNG or glTF reader's message>".
//
// Never throws; nothing is installed or changed. Reads the database only; any thread.

#include "engine/net/mod_package.h"

#include <cstdint>
#include <string>

namespace torv::data {
class CarDatabase;
struct ModCarDef;
}

namespace torv::game {

inline constexpr std::uint32_t kPackageCheckPictureSide = 2048;
inline constexpr std::uint32_t kPackageCheckTextureSide = 2048;
inline constexpr std::uint64_t kPackageCheckVertices = 500000;
inline constexpr std::size_t kPackageCheckRawValues = 64;

bool validate_mod_package(const ModPackage& package, const data::CarDatabase& database, const std::string& label,
                          std::string* error);

// The content tests alone, file by file in package order; an empty package passes.
bool check_package_contents(const ModPackage& package, std::string* error);

namespace detail {
// The first group of implausible values of a definition (the texts above), "" for none.
std::string implausible_group(const data::ModCarDef& def);
} // namespace detail

} // namespace torv::game
