/*
 * Reads paint descriptions from mods and gives each accepted one an index after the car's own
 * palette, so one integer can name either kind. load_custom_paints builds a registry,
 * set_custom_paints publishes it and installs the resolver, and custom_paints hands out the
 * current one. A published registry is not modified: received_paint copies it, adds to the copy
 * and swaps that in. The map from livery digests to livery ids is separate and has its own mutex.
 */
#include "engine/third_game_saves/custom_paints.h"

#include "engine/base/file.h"
#include "engine/base/ini.h"
#include "engine/base/log.h"
#include "engine/base/text.h"
#include "engine/gs/texture_pack.h"
#include "engine/third_game_data/car_database.h"
#include "engine/vfs/vfs.h"

#include <cstdio>
#include <mutex>

namespace torv::race {

namespace {

constexpr std::size_t kMaxTextBytes = 64;

// Cut before the first ';' or '#' past the first character that follows a blank or tab.
std::string_view drop_inline_comment(std::string_view value) {
    // Starting at 1 keeps a leading '#', so "#FF8000 ; warm" becomes "#FF8000" and is not cut to
    // nothing. A mark with no blank before it stays part of the value.
    for (std::size_t i = 1; i < value.size(); ++i)
        if ((value[i] == ';' || value[i] == '#') && (value[i - 1] == ' ' || value[i - 1] == '\t'))
            return trim(value.substr(0, i));
    return value;
}

// A whole decimal integer (optional sign) from 0 to 255.
std::optional<int> paint_number(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Rejects empty text and a lone sign, which would otherwise come out as 0.
    if (i == text.size()) return std::nullopt;
    int value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Testing inside the loop also prevents overflow: the value is at most 255 before each
        // digit, so it never exceeds 2559. Leading zeros are accepted.
        if (value > 255) return std::nullopt;
    }
    // "-0" is accepted as 0, while "-3" is refused.
    if (negative && value != 0) return std::nullopt;
    return value;
}

// Upper case is refused, so the model must be lowered before it gets here, as parse_custom_paint
// does.
bool name_chars(std::string_view text, std::size_t most) {
    if (text.empty() || text.size() > most) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::string after_first_slash(const std::string& id) {
    const auto slash = id.find('/');
    return slash == std::string::npos ? id : id.substr(slash + 1);
}

// Process-wide state.
std::mutex g_registry_mutex;
// Points to const so that holders can read their copy without the lock; changes go in by replacing
// the pointer, not by editing the object.
std::shared_ptr<const CustomPaints> g_registry; // guarded by g_registry_mutex
std::mutex g_livery_mutex;
std::map<std::string, std::string> g_liveries; // guarded by g_livery_mutex

void refuse(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
}

} // namespace

std::optional<std::uint32_t> parse_rgb(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    std::uint32_t bytes[3];
    for (int i = 0; i < 3; ++i) {
        const int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint32_t>(high * 16 + low);
    }
    // Red ends up in the lowest byte: "#FF8000" becomes 0x0080FF. rgb_text and nearest_paint rely
    // on this packing.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16;
}

// The inverse of parse_rgb. The buffer fits exactly: '#', six digits and the terminator, and the
// masks keep each part to two digits.
std::string rgb_text(std::uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu);
    return text;
}

// Section "livery" may occur more than once, and a repeated key takes its last value. Other keys
// are ignored, but a bad colour or finish rejects the whole text at once.
std::optional<CustomPaint> parse_custom_paint(std::string_view text, std::string* error) {
    const IniView ini = IniView::parse(text);
    CustomPaint paint;
    bool coloured = false;
    for (const IniView::Section& section : ini.sections) {
        if (section.name != "livery") continue;
        for (const auto& [raw_key, raw_value] : section.entries) {
            const std::string key = to_lower(raw_key);
            const std::string_view value = drop_inline_comment(trim(raw_value));
            if (key == "name") {
                paint.name = std::string(value.substr(0, kMaxTextBytes));
            } else if (key == "author") {
                paint.author = std::string(value.substr(0, kMaxTextBytes));
            } else if (key == "model") {
                paint.model = to_lower(value);
            } else if (key == "color" || key == "colour") {
                const auto rgb = parse_rgb(value);
                if (!rgb) {
                    refuse(error, "color: not #RRGGBB: " + std::string(value));
                    return std::nullopt;
                }
                paint.rgb = *rgb;
                coloured = true;
            } else if (key == "paint" || key == "finish") {
                const auto number = paint_number(value);
                if (!number) {
                    refuse(error, "finish: not a paint number: " + std::string(value));
                    return std::nullopt;
                }
                paint.paint = *number;
            }
        }
    }
    // A bare "mod:" prefix names no car, so it is reported as missing, not as a malformed name.
    if (paint.model.empty() || paint.model == "mod:") {
        refuse(error, "[livery] model: missing");
        return std::nullopt;
    }
    const bool mod = paint.model.rfind("mod:", 0) == 0;
    // The 40 characters allowed for a mod car do not include the four of the "mod:" prefix.
    if (!(mod ? name_chars(std::string_view(paint.model).substr(4), 40) : name_chars(paint.model, 16))) {
        refuse(error, "model: not a model name: " + paint.model);
        return std::nullopt;
    }
    // A missing colour is not an error yet: textures are attached after parsing, and only add can
    // tell whether the paint may do without one.
    paint.has_colour = coloured;
    if (coloured && paint.name.empty()) paint.name = rgb_text(paint.rgb);
    return paint;
}

// Compares by the sum of squared byte differences. For 0x0080FF against {0x0000FF, 0x00FFFF} the
// distances are 16384 and 16129, so the result is 1. A tie keeps the earlier entry, and an empty
// list gives 0, so callers must check for that themselves.
int nearest_paint(const std::vector<std::uint32_t>& colours, std::uint32_t colour) {
    int best = 0;
    // Negative means no candidate yet, so the first colour is taken whatever its distance.
    std::int64_t best_distance = -1;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        std::int64_t distance = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const std::int64_t d = static_cast<std::int64_t>((colours[i] >> shift) & 0xFFu) -
                                   static_cast<std::int64_t>((colour >> shift) & 0xFFu);
            distance += d * d;
        }
        if (best_distance < 0 || distance < best_distance) {
            best_distance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Keeps the order of the ids, so a position in the result is a paint number. An unknown key gives
// an empty list, which add treats as a car that cannot be painted.
std::vector<std::uint32_t> CustomPaints::paint_rgb(const std::string& key) const {
    std::vector<std::uint32_t> out;
    if (const auto* ids = colors.ids(key)) {
        out.reserve(ids->size());
        for (const std::uint32_t id : *ids) out.push_back(colors.rgb(id));
    }
    return out;
}

// This count is also the index of the car's first custom paint, so at, index_of and
// index_of_livery all shift by it.
int CustomPaints::disc_count(const std::string& key) const {
    const auto* ids = colors.ids(key);
    return ids == nullptr ? 0 : static_cast<int>(ids->size());
}

const std::vector<CustomPaint>& CustomPaints::of(const std::string& key) const {
    // Static, so the reference returned for an unknown key stays valid after the call.
    static const std::vector<CustomPaint> kNone;
    const auto it = by_key.find(key);
    return it == by_key.end() ? kNone : it->second;
}

// With 6 palette paints, index 7 gives the second custom one. A palette index or one past the end
// gives null. The pointer refers into the list, so a later add for the same key can invalidate it.
const CustomPaint* CustomPaints::at(const std::string& key, int index) const {
    const auto& list = of(key);
    const long long i = static_cast<long long>(index) - disc_count(key);
    if (i < 0 || i >= static_cast<long long>(list.size())) return nullptr;
    return &list[static_cast<std::size_t>(i)];
}

std::optional<vxm1::ComputedPaint> CustomPaints::computed(const std::string& key, int index) const {
    const CustomPaint* paint = at(key, index);
    // A livery without a colour of its own yields nothing here even though add stored a palette
    // colour in its rgb; has_colour tells the two apart.
    if (paint == nullptr || !paint->has_colour) return std::nullopt;
    vxm1::ComputedPaint out;
    out.colour = paint->rgb;
    out.variant = paint->paint;
    out.variant_colours = paint_rgb(key);
    return out;
}

// Gives nothing for the car's own paints. For a custom one, either the computed paint or the
// livery pack may be empty, depending on what the description supplied.
std::optional<ResolvedPaint> CustomPaints::resolved(const std::string& key, int index) const {
    const CustomPaint* paint = at(key, index);
    if (paint == nullptr) return std::nullopt;
    ResolvedPaint out;
    out.paint = paint->paint;
    out.computed_paint = computed(key, index);
    out.livery_pack = paint->textures;
    return out;
}

int CustomPaints::index_of_livery(const std::string& key, const std::string& livery_id) const {
    const auto& list = of(key);
    // Liveries whose folder gave no textures still carry an id, so the textures are tested as
    // well.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].textures && list[i].livery_id == livery_id) return disc_count(key) + static_cast<int>(i);
    return -1;
}

int CustomPaints::index_of(const std::string& key, std::uint32_t colour, int paint) const {
    const auto& list = of(key);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const CustomPaint& p = list[i];
        // Textured liveries are left out, so a plain colour and finish never match an entry that
        // would also bring its own images.
        if (p.has_colour && !p.textures && p.rgb == colour && p.paint == paint)
            return disc_count(key) + static_cast<int>(i);
    }
    return -1;
}

std::size_t CustomPaints::size() const {
    std::size_t n = 0;
    for (const auto& [key, list] : by_key) n += list.size();
    return n;
}

// The palette decides everything here, so the car table must be filled before the first call. A
// refused paint leaves the registry unchanged, as the list is touched only after the last test.
bool CustomPaints::add(CustomPaint paint, std::string* error, int* index) {
    const std::string key = paint.model;
    const std::vector<std::uint32_t> palette = paint_rgb(key);
    if (palette.empty()) {
        if (key.rfind("mod:", 0) == 0)
            refuse(error, "mod car " + key.substr(4) + ": not installed");
        else
            refuse(error, "model " + key + ": no paints on this disc");
        return false;
    }
    const int count = static_cast<int>(palette.size());
    // Only the upper bound is refused. A negative finish means none was chosen, and one is picked
    // below.
    if (paint.paint >= count) {
        refuse(error, "finish " + std::to_string(paint.paint) + ": " + key + " has paints 0 to " + std::to_string(count - 1));
        return false;
    }
    if (!paint.has_colour) {
        if (!paint.textures) {
            refuse(error, "[livery] color: missing");
            return false;
        }
        // A textured livery with no colour takes the first paint unless it names another, and
        // has_colour stays false so that the palette paint is used as it is.
        if (paint.paint < 0) paint.paint = 0;
        paint.rgb = palette[static_cast<std::size_t>(paint.paint)];
    } else if (paint.paint < 0) {
        // A colour without a finish borrows that of the closest palette paint.
        paint.paint = nearest_paint(palette, paint.rgb);
    }
    if (paint.name.empty()) paint.name = paint.livery_id.empty() ? rgb_text(paint.rgb) : after_first_slash(paint.livery_id);
    auto& list = by_key[key];
    // Taken before the push, when the list size is still the new entry's position: 6 palette
    // paints and 2 custom ones give 8.
    const int added = count + static_cast<int>(list.size());
    list.push_back(std::move(paint));
    if (index != nullptr) *index = added;
    return true;
}

std::shared_ptr<const CustomPaints> load_custom_paints(const Vfs& vfs) {
    CarColors table;
    table.load(vfs);
    const auto mods = vfs.mods();
    // Mod cars must join the table before it moves into the registry, or add would refuse their
    // paints as not installed. The break means the database is loaded at most once, and not at all
    // when no active mod has cars.
    for (const ModInfo& mod : *mods) {
        if (!mod.active() || mod.cars.empty()) continue;
        data::CarDatabase db;
        if (db.load(vfs)) table.add_mod_cars(db);
        break;
    }
    auto registry = std::make_shared<CustomPaints>(std::move(table));
    for (const ModInfo& mod : *mods) {
        if (!mod.active()) continue;
        for (const std::string& path : mod.liveries) {
            std::string reason;
            const auto bytes = read_host_file(path);
            std::optional<CustomPaint> paint;
            if (!bytes) {
                reason = "cannot read";
            } else {
                paint = parse_custom_paint(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &reason);
            }
            if (paint) {
                paint->mod = mod.id;
                paint->path = path;
                const auto slash = path.rfind('/');
                // Only a file with this exact name makes its folder a livery. For mod "m",
                // "a/b/livery.ini" gets the id "m/b", and add uses "b" as the name if none was
                // given.
                if (slash != std::string::npos && path.substr(slash + 1) == "livery.ini") {
                    const std::string folder = path.substr(0, slash);
                    const auto pack = std::make_shared<texture_pack::Pack>();
                    // A folder that contributes nothing leaves textures null, so add then demands
                    // a colour.
                    if (pack->add_folder(folder, mod.id) > 0) paint->textures = pack;
                    const auto parent = folder.rfind('/');
                    paint->livery_id = mod.id + "/" + (parent == std::string::npos ? folder : folder.substr(parent + 1));
                }
                // Success skips the report. Read, parse and add failures all fall through with
                // `reason` filled in, and loading goes on with the next file.
                if (registry->add(std::move(*paint), &reason, nullptr)) continue;
            }
            log_message(LogLevel::Warn, "Custom paint %s: %s", path.c_str(), reason.c_str());
            registry->problems.push_back(path + ": " + reason);
        }
    }
    if (const std::size_t n = registry->size(); n > 0)
        log_message(LogLevel::Info, "Custom paints: %zu colours and liveries", n);
    return registry;
}

// Creates an empty registry on first use, so callers never get null. The returned pointer keeps
// that registry alive even if another replaces it; hold it while using references or pointers into
// it.
std::shared_ptr<const CustomPaints> custom_paints() {
    const std::lock_guard lock(g_registry_mutex);
    if (!g_registry) g_registry = std::make_shared<const CustomPaints>();
    return g_registry;
}

void set_custom_paints(std::shared_ptr<const CustomPaints> paints) {
    {
        const std::lock_guard lock(g_registry_mutex);
        // After the swap `paints` holds the old registry, which is released below, outside the
        // lock, so that freeing it does not hold up readers.
        g_registry.swap(paints);
    }
    paints.reset();
    // Fetches the registry on each call instead of capturing it, so paints added later by
    // received_paint are found. It takes g_registry_mutex, so the resolver must not be invoked
    // while that is held.
    set_paint_resolver([](const std::string& car, int paint) { return custom_paints()->resolved(car, paint); });
}

int received_paint(const std::string& key, std::uint32_t colour, int paint, const std::string& sender) {
    // Held from lookup to replacement; otherwise two callers could copy the same registry and one
    // addition would be lost.
    const std::lock_guard lock(g_registry_mutex);
    const std::shared_ptr<const CustomPaints> current = g_registry ? g_registry : std::make_shared<const CustomPaints>();
    if (const int index = current->index_of(key, colour, paint); index >= 0) return index;
    // Must precede add, which would replace a negative finish with the nearest one; index_of would
    // then miss the entry the next time the same values arrive.
    if (paint < 0) return -1;
    // Holders of the current registry keep an unchanged view. The copy only gains an entry at the
    // end of one list, so indices already handed out still mean the same paint.
    auto copy = std::make_shared<CustomPaints>(*current);
    CustomPaint fresh;
    fresh.name = rgb_text(colour);
    fresh.model = key;
    fresh.rgb = colour;
    fresh.has_colour = true;
    fresh.paint = paint;
    fresh.sender = sender;
    int index = -1;
    // On failure the copy is dropped and the current registry stays in place.
    if (!copy->add(std::move(fresh), nullptr, &index)) return -1;
    g_registry = std::move(copy);
    return index;
}

// Noting the same digest again replaces the earlier id.
void note_livery_hash(const std::string& digest, const std::string& livery_id) {
    const std::lock_guard lock(g_livery_mutex);
    g_liveries[digest] = livery_id;
}

// Returns a copy, since a reference into the map would outlive the lock. An unknown digest gives
// an empty string.
std::string livery_id_for_hash(const std::string& digest) {
    const std::lock_guard lock(g_livery_mutex);
    const auto it = g_liveries.find(digest);
    return it == g_liveries.end() ? std::string() : it->second;
}

} // namespace torv::race
