#pragma once

// The third game's car colour table ("database/carcolor.db"): per model the list of its
// colour ids, per colour id its 24-bit RGB (red in bits 0..7). Colour ids at or above
// 0xF0000000 name mod car paints instead: the mod car's index in the database's list in bits
// 12..27, the paint's index in bits 0..11.
//
// A parsed table is read-only; const calls may run on any thread.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace torv::race {

inline constexpr std::uint32_t kModPaintBase = 0xF0000000u;
inline constexpr std::uint32_t kNoColor = 0xFFFFFFFFu;

class CarColors {
public:
    // The table of the file's bytes; the file's layout is not read yet, so the table is empty.
    static CarColors parse(std::span<const std::uint8_t> bytes);

    // The model's colour ids in order, or null.
    const std::vector<std::uint32_t>* ids(const std::string& model) const;
    // The id's position in the model's list, or -1.
    int index_of(const std::string& model, std::uint32_t id) const;
    // The id at the position, or kNoColor for an unknown model or position.
    std::uint32_t id_at(const std::string& model, int position) const;
    // The id's RGB, or 0 when unknown.
    std::uint32_t rgb(std::uint32_t id) const;

    bool empty() const { return models_.empty() && rgb_.empty(); }

private:
    std::map<std::string, std::vector<std::uint32_t>> models_;
    std::map<std::uint32_t, std::uint32_t> rgb_;
};

// kModPaintBase | (mod car index << 12) | (paint & 0xFFF), in 32 bits.
std::uint32_t mod_paint_id(std::uint32_t mod_index, std::uint32_t paint);

} // namespace torv::race
