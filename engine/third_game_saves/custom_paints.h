#pragma once

// Custom paints of the third game: colours and liveries that mods add to a car beside its
// disc colours. A paint file is ini text with a "[livery]" section; the registry numbers a
// car's paints per paint key, the disc colours first, then the custom paints in the order
// added (the paint index).
//
// Threads: one registry is published for the process; published registries are const and
// may be read from any thread. custom_paints, set_custom_paints and received_paint take the
// registry lock; note_livery_hash and livery_id_for_hash the livery lock.

#include "engine/car_visuals/car_model.h"
#include "engine/gs/car_paint.h"
#include "engine/third_game_cars/car_colors.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv {
class Vfs;
namespace texture_pack {
class Pack;
}
} // namespace torv

namespace torv::race {

struct CustomPaint {
    std::string name;
    std::string author;
    std::string model; // the paint key
    std::uint32_t rgb = 0;
    bool has_colour = true;
    std::int32_t paint = -1; // the disc paint it lies over; -1 when not given
    std::shared_ptr<const texture_pack::Pack> textures;
    std::string livery_id; // mod id "/" folder name, for a livery folder
    std::string mod;
    std::string path;
    std::string sender;
};

// "#RRGGBB" or "RRGGBB" (either case, blanks around) to a packed colour, red low.
std::optional<std::uint32_t> parse_rgb(std::string_view text);
// "#RRGGBB" in upper case; bits 24..31 ignored.
std::string rgb_text(std::uint32_t colour);
// The paint a file describes, or nothing with the reason in *error.
std::optional<CustomPaint> parse_custom_paint(std::string_view text, std::string* error);

// The position of the nearest colour (by squared byte differences, the first of equals); 0
// for an empty list.
int nearest_paint(const std::vector<std::uint32_t>& colours, std::uint32_t colour);

struct CustomPaints {
    CarColors colors;
    std::map<std::string, std::vector<CustomPaint>> by_key;
    std::vector<std::string> problems;

    CustomPaints() = default;
    explicit CustomPaints(CarColors table) : colors(std::move(table)) {}

    // The packed colours of the key's disc paints in index order.
    std::vector<std::uint32_t> paint_rgb(const std::string& key) const;
    int disc_count(const std::string& key) const;
    const std::vector<CustomPaint>& of(const std::string& key) const;
    // The custom paint at a paint index, or null (disc paints included).
    const CustomPaint* at(const std::string& key, int index) const;
    std::optional<ResolvedPaint> resolved(const std::string& key, int index) const;
    std::optional<vxm1::ComputedPaint> computed(const std::string& key, int index) const;
    int index_of_livery(const std::string& key, const std::string& livery_id) const;
    // The first plain colour paint (own colour, no pictures) of that colour and disc paint.
    int index_of(const std::string& key, std::uint32_t colour, int paint) const;
    std::size_t size() const;

    // Completes and appends the paint; false with the reason in *error when refused.
    bool add(CustomPaint paint, std::string* error, int* index);
};

// A registry of the disc colours, the mod cars' colours and the enabled mods' paint files;
// not published.
std::shared_ptr<const CustomPaints> load_custom_paints(const Vfs& vfs);
// The published registry; an empty one is published first when there is none.
std::shared_ptr<const CustomPaints> custom_paints();
// Publishes the registry and installs the paint resolver of the car model loader.
void set_custom_paints(std::shared_ptr<const CustomPaints> paints);
// The index of a paint another player drives, added when new; -1 when it cannot be.
int received_paint(const std::string& key, std::uint32_t colour, int paint, const std::string& sender);

void note_livery_hash(const std::string& digest, const std::string& livery_id);
// The livery id noted for the digest, or empty.
std::string livery_id_for_hash(const std::string& digest);

} // namespace torv::race
