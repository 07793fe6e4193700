/*
 * Maps cars to their lists of colour ids, and ids to packed colour values, from
 * database/carcolor.db and the paints of mod cars. load or parse has to run before add_mod_cars:
 * parsing clears both maps, and a mod without paints copies the list of its model. Lists are keyed
 * by a string's hash, with mods using "mod:" and their label; paint_key builds that string and
 * mod_car_of_key finds the mod again.
 */
#include "engine/third_game_cars/car_colors.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_data/car_database.h"
#include "engine/vfs/vfs.h"

#include <algorithm>
#include <cmath>

namespace torv::race {

namespace {

constexpr std::uint64_t kCarEntryBytes = 16;
constexpr std::uint64_t kColorEntryBytes = 16;

std::uint32_t pack_component(float v) {
    // NaN is replaced first because clamp would let it through and lround has no defined result
    // for it. 0.5 gives 127.5 and rounds to 128.
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return static_cast<std::uint32_t>(std::lround(c * 255.0f));
}

} // namespace

bool CarColors::load(const Vfs& vfs) {
    const auto bytes = vfs.read("database/carcolor.db");
    if (!bytes) return false;
    return parse(*bytes);
}

// Replaces earlier contents. After a false result the maps may hold the entries read before the
// error.
bool CarColors::parse(std::span<const std::uint8_t> bytes) {
    ids_by_car.clear();
    rgb_by_id.clear();
    const ByteView v(bytes);
    try {
        v.need(0, 20);
        const std::uint64_t count = v.u32(8);
        const std::uint32_t base = v.u32(12);
        const std::uint64_t table = v.u32(16);
        for (std::uint64_t i = 0; i < count; ++i) {
            // Car entries follow a 24-byte header, so entry 2 starts at 56. Each holds an 8-byte
            // key, a count and a list offset relative to base.
            const std::uint64_t entry = 24 + kCarEntryBytes * i;
            const std::uint64_t key = v.u64(entry);
            const std::uint64_t k = v.u32(entry + 8);
            const std::uint32_t list = base + (v.u32(entry + 12) & ~3u); // modulo 2^32
            std::vector<std::uint32_t> colours;
            if (k != 0) { // an empty list reads nothing, wherever its offset lies
                // Comes before reserve, so an oversized count fails here and doesn't cause a huge
                // allocation.
                v.need(list, k * 4);
                colours.reserve(static_cast<std::size_t>(k));
                for (std::uint64_t j = 0; j < k; ++j) colours.push_back(v.u32(list + 4 * j));
            }
            ids_by_car[key] = std::move(colours);
        }
        const std::uint64_t m = v.u32(table);
        for (std::uint64_t j = 0; j < m; ++j) {
            const std::uint64_t entry = table + 4 + kColorEntryBytes * j;
            v.need(entry, kColorEntryBytes);
            // The id is the first word of a colour entry and its packed colour the last.
            rgb_by_id[v.u32(entry)] = v.u32(entry + 12);
        }
    } catch (const FormatError&) {
        return false;
    }
    return !ids_by_car.empty();
}

void CarColors::add_mod_cars(const data::CarDatabase& db) {
    const auto cars = db.mod_cars();
    for (std::size_t index = 0; index < cars.size(); ++index) {
        const data::ModCar& car = cars[index];
        const std::uint64_t hash = db::id_hash("mod:" + car.label);
        // A mod's own paints replace the list under its key; only a mod without paints borrows
        // one.
        if (!car.paints.empty()) {
            auto& list = ids_by_car[hash];
            list.clear();
            for (std::size_t p = 0; p < car.paints.size(); ++p) {
                const auto& paint = car.paints[p];
                const std::uint32_t id = mod_paint_id(index, static_cast<int>(p));
                list.push_back(id);
                // Red takes the lowest byte, so red 1, green 0.5 and blue 0 give 0x0080FF.
                rgb_by_id[id] = pack_component(paint.r) | pack_component(paint.g) << 8 | pack_component(paint.b) << 16;
            }
            continue;
        }
        const data::Car* base = db.car(car.label);
        if (base == nullptr) continue;
        std::string model;
        try {
            model = db.model_of(*base);
        } catch (const FormatError&) {
            continue;
        }
        const auto it = ids_by_car.find(db::id_hash(model));
        if (it == ids_by_car.end()) continue;
        // Copied before operator[] may insert a new key, so the source isn't read through an
        // iterator the insertion could invalidate.
        std::vector<std::uint32_t> copy = it->second;
        ids_by_car[hash] = std::move(copy);
    }
}

const std::vector<std::uint32_t>* CarColors::ids(const std::string& key) const {
    const auto it = ids_by_car.find(db::id_hash(key));
    return it == ids_by_car.end() ? nullptr : &it->second;
}

// Returns the first match; -1 stands for an unknown car as well as for an id not in its list.
int CarColors::index_of(const std::string& key, std::uint32_t id) const {
    const auto* list = ids(key);
    if (list == nullptr) return -1;
    const auto it = std::find(list->begin(), list->end(), id);
    return it == list->end() ? -1 : static_cast<int>(it - list->begin());
}

std::uint32_t CarColors::id_at(const std::string& key, int position) const {
    const auto* list = ids(key);
    if (list == nullptr || position < 0 || static_cast<std::size_t>(position) >= list->size()) return kNoColor;
    return (*list)[static_cast<std::size_t>(position)];
}

// An unknown id gives 0, the same value as black.
std::uint32_t CarColors::rgb(std::uint32_t id) const {
    const auto it = rgb_by_id.find(id);
    return it == rgb_by_id.end() ? 0 : it->second;
}

// The paint takes bits 0 to 11 and the mod index bits 12 to 27: mod 2 with paint 3 adds 0x2003 to
// the base bits. The ids follow the order of the mod list, so reordering it changes them.
std::uint32_t mod_paint_id(std::size_t mod_index, int paint) {
    return kModPaintBase | (static_cast<std::uint32_t>(mod_index & 0xFFFFu) << 12) |
           (static_cast<std::uint32_t>(paint) & 0xFFFu);
}

// A label that is no car itself is first traced to its base car, through the variants and then the
// arcade cars. The result is a mod key if that car is a mod, and the caller's fallback otherwise.
std::string paint_key(const data::CarDatabase& db, const std::string& label, const std::string& fallback) {
    std::string reached = label;
    if (db.car(label) == nullptr) {
        if (const data::CarVariant* variant = db.variant(label)) {
            reached = variant->base_label;
        } else {
            for (const data::CarVariant& arcade : db.arcade_cars())
                if (arcade.label == label) reached = arcade.base_label;
        }
    }
    if (const data::ModCar* car = db.mod_car(reached)) return "mod:" + car->label;
    return fallback;
}

const data::ModCar* mod_car_of_key(const data::CarDatabase& db, const std::string& key) {
    if (key.rfind("mod:", 0) != 0) return nullptr;
    return db.mod_car(key.substr(4));
}

} // namespace torv::race
