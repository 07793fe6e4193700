#pragma once

// The third game's car colour table ("database/carcolor.db"): per car, under the id_hash of
// its paint key, the list of its colour ids in file order; per colour id its packed colour
// (red in bits 0..7, green 8..15, blue 16..23). Colour ids whose top four bits are all ones
// name mod car paints: the mod car's index in the database's list in bits 12..27, the
// paint's index in bits 0..11.
//
// Paint key: the model name of a disc car, or "mod:" and the label of a mod car.
//
// A filled table is read-only; const calls may run on any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace torv {
class Vfs;
namespace data {
class CarDatabase;
struct ModCar;
} // namespace data
} // namespace torv

namespace torv::race {

inline constexpr std::uint32_t kModPaintBase = 0xF0000000u;
inline constexpr std::uint32_t kNoColor = 0xFFFFFFFFu;

struct CarColors {
    std::map<std::uint64_t, std::vector<std::uint32_t>> ids_by_car;
    std::map<std::uint32_t, std::uint32_t> rgb_by_id;

    // Reads "database/carcolor.db"; false with both maps unchanged when it is absent,
    // otherwise what parse gives.
    bool load(const Vfs& vfs);
    // Replaces both maps with the image's content; true when a car was read. A damaged image
    // keeps what was read before the damage and returns false; nothing is thrown.
    bool parse(std::span<const std::uint8_t> bytes);
    // Gives every mod car of the database its own paints under mod paint ids, or a copy of the
    // list of its database car's model.
    void add_mod_cars(const data::CarDatabase& db);

    // The key's colour ids in order, or null.
    const std::vector<std::uint32_t>* ids(const std::string& key) const;
    // The position of the id's first occurrence in the key's list, or -1.
    int index_of(const std::string& key, std::uint32_t id) const;
    // The id at the position, or kNoColor for an unknown key or position.
    std::uint32_t id_at(const std::string& key, int position) const;
    // The id's packed colour, or 0 when unknown.
    std::uint32_t rgb(std::uint32_t id) const;
};

// kModPaintBase | ((mod_index & 0xFFFF) << 12) | (paint & 0xFFF).
std::uint32_t mod_paint_id(std::size_t mod_index, int paint);

// "mod:" and the mod car's label when the label names a mod car (through a variant's or an
// arcade car's base car), otherwise the fallback.
std::string paint_key(const data::CarDatabase& db, const std::string& label, const std::string& fallback);

// The mod car a "mod:" key names, or null (also for every other key).
const data::ModCar* mod_car_of_key(const data::CarDatabase& db, const std::string& key);

} // namespace torv::race
