#pragma once

// The body a mod car is drawn with: its own body file (a glTF model named by its definition,
// with a paint and a height offset), or the disc body of the car it wears, fitted to the mod
// car's dimensions when they differ by more than 0.2 % in length, wheelbase, width or height.
//
// The body file is read only when its path resolves inside the mod car's own mod folder (not
// absolute, no "..", no link leading out), names a regular file and holds at most
// kMaxModBodyBytes; otherwise, as for a file that does not read, kBodyNotRead is logged at
// warning level and the worn body is used. Reads the database (one thread at a time) and the
// host file.

#include "engine/car_visuals/body_fit.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::db {
class SpecDb;
}

namespace kelv::race {

inline constexpr std::uint64_t kMaxModBodyBytes = std::uint64_t{256} << 20;
// With the car's label and the body file's path.
inline constexpr const char* kBodyNotRead = "Mod car %s: its body %s is not read: the body car's is drawn";
// The key's buffer, its end included.
inline constexpr std::size_t kBodyKeyBytes = 160;

struct CarBody {
    // Present: the worn car's dimensions; wanted: the mod car's (millimetres).
    torv::BodyFit fit;
    bool has_fit = false;
    // The own body file's bytes, shared with every copy; null when the worn body is drawn.
    std::shared_ptr<const std::vector<std::uint8_t>> model;
    std::string path;
    std::array<float, 3> paint{}; // red, green, blue, 0 to 1
    bool has_paint = false;
    float height_offset = 0;      // metres

    // "path|wanted length wheelbase width height|red green blue|offset", cut to 159 bytes;
    // equal bodies give equal keys.
    std::string key() const;
};

// Null without a mod car definition, and when the car has no body file that reads and no fit.
// `menu` and `level` choose the body file as the definition does; `paint` the own paint
// (negative counts as 0, past the list wraps).
std::shared_ptr<const CarBody> mod_car_body(db::SpecDb& db, const std::string& car, bool menu, int level, int paint);

} // namespace kelv::race
