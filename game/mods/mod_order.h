#pragma once

// The mods' load order as the settings screen shows and changes it. A mod's place is the
// priority in the [mod] section of its mod.ini; the list shows the highest priority first
// (the mod that loads last and wins), equal priorities by id in descending byte order.
// Moving a mod renumbers as few mods as needed; each new number is written back by
// rewriting one line of the mod.ini text, the rest of it left as the author wrote it.
// Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::settings {

struct ModPlace {
    std::string id;
    std::int32_t priority = 0;

    bool operator==(const ModPlace&) const = default;
};

// The mod.ini text with its [mod] priority set to `priority`.
std::string with_priority(std::string_view text, std::int32_t priority);
// Into list order.
void sort_places(std::vector<ModPlace>& places);
// The places whose priority changes when the place at `index` (list order) moves by `step`
// (-1 up, +1 down), with their new numbers, in list order; empty when nothing moves.
std::vector<ModPlace> move_mod(std::vector<ModPlace> places, std::size_t index, int step);

// Whether a disc path may hold textures that a texture pack replaces.
bool has_pack_textures(std::string_view path);

} // namespace kelv::settings
