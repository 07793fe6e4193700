/*
 * Fills the career's tables from files reached through a read callback, then answers lookups on
 * them. load settles region and language first, since prices and texts depend on them, then reads
 * the car database and the Gcf, whose sections supply prizes, demos, courses, cars and result
 * codes, and adds mod content to the lists built from the disc. A missing required file throws
 * inside load and comes out as false with `error` set, while an absent optional one is passed
 * over. The colour lookups serve mod paints, whose ids start at kModPaintBase, beside the disc's
 * own colours.
 */
#include "engine/third_game_career/vx_data.h"

#include "engine/audio/bgm_index.h"
#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/base/program_image.h"
#include "engine/base/region.h"
#include "engine/gs/pmb.h"
#include "engine/gs/string_table.h"
#include "engine/third_game_career/program_texts.h"
#include "engine/third_game_data/db_containers.h"
#include "engine/third_game_data/labels.h"
#include "engine/third_game_exact/equipment.h"
#include "engine/third_game_menus/menu_languages.h"
#include "engine/vfs/disc_facts.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string_view>

namespace torv::game {
namespace {

constexpr std::int32_t kMaxTimeLimit = 3599;
constexpr std::size_t kPrizeRecordBytes = 16;
constexpr std::uint64_t kColorNameEntryBytes = 16;
constexpr const char* kCorePath = "disc/.core.vx3";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Turns an absent file into an exception, which load catches and reports through `error`.
std::vector<std::uint8_t> need(const VfsReadFn& read, const std::string& path) {
    auto bytes = read(path);
    if (!bytes) throw FormatError(path + " not found");
    return std::move(*bytes);
}

// Multiplies in 64 bits and then clamps: 50,000,000 at scale 100 is 5,000,000,000 and comes back
// as 2,147,483,647 instead of wrapping.
std::int32_t scaled_price(std::uint32_t value, std::int32_t scale) {
    const std::int64_t v = std::int64_t(value) * scale;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Words are counted from the entry's start, so word 2 is bytes 8 to 11. Callers test the entry's
// size first.
std::uint32_t entry_word(const data::Gcf::Entry& e, std::size_t word) {
    return ByteView(e.data).u32(4 * word);
}

// Calls `record` with the start of each usable 16-byte record of the entry's table: count at
// word 1, table offset at word 2 (0 for an entry under 12 bytes); the walk ends at the first
// slot outside the entry.
template <class Fn>
void walk_records(const data::Gcf::Entry& e, Fn&& record) {
    const std::uint64_t size = e.size;
    if (size < 8) return;
    const ByteView v(e.data);
    const std::uint64_t count = v.u32(4);
    const std::uint64_t table = size >= 12 ? v.u32(8) : 0;
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t slot = table + 4 * j;
        // Slots rise by 4, so once one lies outside the entry, the later ones do too. A bad record
        // offset says nothing about its neighbours, so below it only skips that record.
        if (!v.has(slot, 4)) break;
        const std::int32_t r = v.i32(slot);
        if (r < 0 || std::uint64_t(r) + kPrizeRecordBytes > size) continue;
        record(v, std::uint64_t(r));
    }
}

// std::string keeps trailing NULs as characters, so without this a padded name would not equal its
// plain form.
std::string strip_nuls(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// The "CLASS#n" reference's class and index when the class lists more than n cars.
std::optional<std::pair<std::string, std::size_t>> class_reference(
    const std::string& label, const std::map<std::string, std::vector<VxData::ArcadeCar>>& arcade_cars) {
    // "B#12" gives class "B" and index 12, provided B lists at least 13 cars; the index counts
    // from zero.
    const std::size_t hash = label.find('#');
    if (hash == std::string::npos) return std::nullopt;
    const std::string cls = label.substr(0, hash);
    const std::string digits = label.substr(hash + 1);
    // At most nine digits keep n below one billion, so the sum can't overflow.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::size_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + std::size_t(c - '0');
    }
    const auto it = arcade_cars.find(cls);
    if (it == arcade_cars.end() || n >= it->second.size()) return std::nullopt;
    return std::make_pair(cls, n);
}

// Goes depth first and writes into one flat map, so an element whose name was met before replaces
// the earlier text.
void collect_texts(const std::vector<menu::Element>& elements, std::map<std::string, std::string>& out) {
    for (const menu::Element& e : elements) {
        if (e.text_block) out[e.name] = e.text_block->text;
        collect_texts(e.children, out);
    }
}

} // namespace

std::string VxData::ArcadeCar::image() const {
    if (starts_with(label, "arm_")) return label.substr(4);
    if (starts_with(label, kOmbrelCarPrefix)) {
        const std::size_t underscore = label.find('_');
        if (underscore != std::string::npos) return label.substr(underscore + 1);
    }
    // Cuts a numeric ending: "abc_12" gives "abc", while "abc_de" stays whole. A label ending in
    // an underscore loses it, because all_of is true for an empty range.
    const std::size_t last = label.rfind('_');
    if (last != std::string::npos &&
        std::all_of(label.begin() + std::ptrdiff_t(last) + 1, label.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return label.substr(0, last);
    return label;
}

// The order of the steps matters: language comes before prices and texts, arcade_cars before the
// prize references that point into it, and the database before the mod additions. A failure part
// of the way through leaves the members filled so far as they are.
bool VxData::load(const VfsReadFn& read, const data::ModLoaders& loaders) {
    try {
        const RegionData region_record = region_data(read);
        language = language_of(read);
        region = static_cast<std::uint32_t>(region_record.region);
        edition = static_cast<std::uint32_t>(region_record.game);
        power_unit = language_units(language).power_label;
        money_scale = torv::money_scale(language);

        db.set_variant_builder(&sim::exact::variant_record);
        if (!db.load(read, region_record.db_suffix(), loaders)) {
            error = db.format_error() ? "This disc's car database isn't supported yet" : db.error();
            return false;
        }

        gcf_path = region_record.gcf_path();
        per_language_gcf = region_record.gcfs_per_language;
        gcf = data::Gcf::parse(need(read, gcf_path));

        // All four prices are required: one missing name throws and ends the load. The lambda uses
        // money_scale, which must be set before it runs.
        const auto price = [&](const char* name) {
            const auto value = gcf.value(name);
            if (!value) throw FormatError(gcf_path + ": no '" + name + "' value (tag 10)");
            return scaled_price(*value, money_scale);
        };
        initial_credits = price("initial");
        car_wash_price = price("car_wash");
        oil_change_price = price("oil_change");
        wheel_price = price("wheel");

        if (auto table = read("database/carcolor.db")) {
            colors.parse(*table);
            color_names.clear();
            // Names need both colour files: the table holds ids and string positions, the pool
            // holds the strings. Without the pool, color_names stays empty but the colours still
            // work.
            if (auto pool = read("database/carcolor.sdb")) {
                const db::StringTable strings = db::StringTable::parse(*pool);
                const ByteView v(*table);
                // The word at byte 16 locates the list, which is a count followed by 16-byte
                // entries. With the list at 32, entry 2 starts at 32 + 4 + 2 * 16 = 68.
                const std::uint64_t at = v.u32(16);
                const std::uint64_t count = v.u32(at);
                // Offset within an entry of the name to show in the current language. The name at
                // offset 4 is stored second and is what color_name_latin returns.
                const std::size_t display = data::color_name_field(language);
                for (std::uint64_t i = 0; i < count; ++i) {
                    const std::uint64_t entry = at + 4 + kColorNameEntryBytes * i;
                    // A count larger than the table ends the walk here and keeps the names read so
                    // far.
                    if (!v.has(entry, kColorNameEntryBytes)) break;
                    const std::uint32_t id = v.u32(entry);
                    color_names[id] = {strip_nuls(strings.at(v.u32(entry + display))), strip_nuls(strings.at(v.u32(entry + 4)))};
                }
            }
        }

        record_names.clear();
        // Gathered in locals and moved into the members after the inner try, so a repeated load
        // replaces the old texts even when the program can't be read or decoded.
        std::string prefix, data_text;
        std::map<std::string, std::string> parts, settings;
        if (auto core = read(kCorePath)) {
            // A program that can't be decoded costs only its texts: the inner catch logs a warning
            // and the load goes on.
            try {
                const CoreImage image = CoreImage::decode(*core);
                record_names = find_record_names(image);
                if (record_names.empty())
                    log_message(LogLevel::Warn, "vx mode: the program's built-in record names were not found");
                prefix = find_realtime_default(image, "PRIZE_RT_MSG", "BONUS_PREFIX");
                if (prefix.empty())
                    log_message(LogLevel::Warn, "vx mode: the program's PRIZE_RT_MSG_BONUS_PREFIX was not found");
                const auto group = find_realtime_group(image, "DATABASEPARTS");
                if (group.empty()) log_message(LogLevel::Warn, "vx mode: the program's DATABASEPARTS texts were not found");
                // A repeated key keeps its last text here, whereas find_realtime_default returns
                // the first.
                for (const auto& [key, text] : group) parts[key] = text;
                for (const auto& [key, text] : find_realtime_group(image, "SETTING")) settings[key] = text;
                if (edition == static_cast<std::uint32_t>(GameKind::Ombrel))
                    data_text = find_realtime_default(image, "MEMORYCARDTEXT", kOmbrelGameDataKey);
            } catch (const std::exception& e) {
                log_message(LogLevel::Warn, "vx mode: %s: %s", kCorePath, e.what());
            }
        }
        bonus_prefix = std::move(prefix);
        parts_texts = std::move(parts);
        setting_texts = std::move(settings);
        game_data_text = std::move(data_text);

        // Runs after the program's texts are in place, because it lays this file's texts over
        // them.
        if (auto realtime = read("text/realtime.dat")) {
            try {
                const text::StringTable table = text::StringTable::parse(*realtime);
                const auto take = [&](const std::string& key, std::string& into) {
                    const int index = table.find(key);
                    // A missing key, or a file without the current language, leaves the text as it
                    // was; so does an empty text further down.
                    if (index < 0 || table.pool_of(language) < 0) return;
                    const std::string& raw = table.raw(static_cast<std::size_t>(index), language);
                    if (!raw.empty()) into = raw;
                };
                take("PRIZE_RT_MSG_BONUS_PREFIX", bonus_prefix);
                if (edition == static_cast<std::uint32_t>(GameKind::Ombrel))
                    take("MEMORYCARDTEXT_" + std::string(kOmbrelGameDataKey), game_data_text);
                constexpr std::string_view kParts = "DATABASEPARTS_";
                // Without keys from the program, the file's own keys are listed with empty texts
                // and the next loop fills them: "DATABASEPARTS_X" adds "X". SETTING has no such
                // fallback, so its keys come from the program alone.
                if (parts_texts.empty())
                    for (const std::string& key : table.keys())
                        if (starts_with(key, kParts)) parts_texts.emplace(key.substr(kParts.size()), std::string());
                for (auto& [key, text] : parts_texts) take(std::string(kParts) + key, text);
                for (auto& [key, text] : setting_texts) take("SETTING_" + key, text);
            } catch (const std::exception& e) {
                log_message(LogLevel::Warn, "vx mode: text/realtime.dat: %s", e.what());
            }
        }

        race_tracks.clear();
        if (auto index = read("bgm/ads.inf")) {
            // The track's name decides whether it belongs to the races, but the file is what the
            // list keeps.
            for (const BgmTrack& track : parse_bgm_index(*index))
                if (starts_with(track.name, "race_")) race_tracks.push_back(track.file);
        }

        // Required: without the flow file the load fails. The catalog below is built from it.
        const std::vector<std::uint8_t> flow = need(read, kCareerFlowPath);

        name_entry.clear();
        default_language_code = text::language_code(region_record.default_language());
        for (const char* code : menu::kMenuLanguages) {
            const std::string path = std::string("menu/") + code + "/name_entry1.pmb";
            try {
                const auto bytes = read(path);
                if (!bytes) continue;
                const menu::PmbFile file = menu::PmbFile::parse(*bytes);
                // The map for a language is created only once its file has parsed, so a missing or
                // broken file leaves no entry and name_entry_chars moves on to another language.
                auto& texts = name_entry[code];
                for (const menu::Page& page : file.pages) {
                    collect_texts(page.elements, texts);
                    for (const menu::Layer& layer : page.layers) {
                        collect_texts(layer.elements, texts);
                        collect_texts(layer.alt_elements, texts);
                    }
                }
            } catch (const std::exception& e) {
                log_message(LogLevel::Info, "vx mode: %s: %s", path.c_str(), e.what());
            }
        }

        // Each maker's country comes from the first dealer car of it listed under a country.
        catalog = load_career_catalog(read, flow, db);

        prize_sets.clear();
        if (const data::Gcf::Section* section = gcf.section(15)) {
            for (const data::Gcf::Entry& e : section->entries) {
                PrizeSet set{e.name, {}};
                walk_records(e, [&](const ByteView& v, std::uint64_t r) {
                    PrizeCar car;
                    car.number = v.i32(r);
                    // The stored offset counts from the record, while str_at takes one from the
                    // entry's start: a record at 64 with offset 32 reads its label at 96.
                    car.label = e.str_at(static_cast<std::size_t>(r + v.u32(r + 4)));
                    car.color_id = v.i32(r + 8);
                    car.param = v.i32(r + 12);
                    set.cars.push_back(std::move(car));
                });
                prize_sets.push_back(std::move(set));
            }
        }

        demos.clear();
        if (const data::Gcf::Section* section = gcf.section(12)) {
            for (const data::Gcf::Entry& e : section->entries) {
                const std::size_t size = e.size;
                Demo demo;
                demo.name = e.name;
                demo.text_a = e.str_at(size >= 8 ? entry_word(e, 1) : 0);
                // Offset 0 stands for no second text, so text_b then keeps its default.
                if (size >= 12 && entry_word(e, 2) != 0) demo.text_b = e.str_at(entry_word(e, 2));
                // Word 4 takes up bytes 16 to 19, so the entry needs at least 20 bytes.
                if (size > 19) demo.number = static_cast<std::int32_t>(entry_word(e, 4));
                demos.push_back(std::move(demo));
            }
        }

        const std::int32_t limit = static_cast<std::int32_t>(gcf.section_u32(0, 0).value_or(0));
        const std::int32_t limit_2 = static_cast<std::int32_t>(gcf.section_u32(0, 4).value_or(0));
        // A value out of range becomes 0 rather than the nearest limit: 3600 gives 0, not 3599.
        // Words above the signed range turn negative in the cast and are refused as well. The
        // second limit differs only in accepting 0 as a valid value.
        time_limit = limit >= 1 && limit <= kMaxTimeLimit ? limit : 0;
        time_limit_2 = limit_2 >= 0 && limit_2 <= kMaxTimeLimit ? limit_2 : 0;

        arcade_courses.clear();
        if (const data::Gcf::Section* section = gcf.section(8)) {
            for (const data::Gcf::Entry& e : section->entries) {
                walk_records(e, [&](const ByteView& v, std::uint64_t r) {
                    ArcadeCourse course;
                    course.name = e.str_at(static_cast<std::size_t>(r + v.u32(r)));
                    course.level = v.i16(r + 6);
                    course.value = v.f32(r + 8);
                    // The key is created by the first usable record, so an entry without any
                    // leaves no list behind. Entries of the same name add to one list.
                    arcade_courses[e.name].push_back(std::move(course));
                });
            }
        }

        arcade_cars.clear();
        if (const data::Gcf::Section* section = gcf.section(14)) {
            for (const data::Gcf::Entry& e : section->entries) {
                walk_records(e, [&](const ByteView& v, std::uint64_t r) {
                    ArcadeCar car;
                    car.label = e.str_at(static_cast<std::size_t>(r + v.u32(r)));
                    car.text = e.str_at(static_cast<std::size_t>(r + v.u32(r + 4)));
                    car.flag = v.i16(r + 8) == 1;
                    car.level = v.i16(r + 10);
                    car.race_variant = v.i32(r + 12);
                    arcade_cars[e.name].push_back(std::move(car));
                });
            }
        }

        // Needs arcade_cars complete for the disc but still without mod cars, so a reference can
        // only reach the disc's own. "B#2" takes the label of B's third car and keeps class "B"
        // and index 2. A label that doesn't resolve stays as written.
        for (PrizeSet& set : prize_sets)
            for (PrizeCar& car : set.cars)
                if (const auto ref = class_reference(car.label, arcade_cars)) {
                    car.label = arcade_cars[ref->first][ref->second].label;
                    car.arcade_class = ref->first;
                    car.arcade_index = static_cast<std::int32_t>(ref->second);
                }

        // Receives the whole object as filled up to this point, before the mod cars join the
        // classes.
        ombrel_rules = edition == static_cast<std::uint32_t>(GameKind::Ombrel) ? game::ombrel_rules(*this) : OmbrelRules();

        // Mod cars go to the end of their class, so each arcade_index stored above still names the
        // same car. A class the disc doesn't have is created here.
        for (const data::ModCar& car : db.mod_cars())
            if (!car.arcade_class.empty())
                arcade_cars[car.arcade_class].push_back({car.label, std::string(), static_cast<std::int32_t>(car.arcade_level),
                                                         static_cast<std::int32_t>(car.race_variant), true});

        result_codes.clear();
        result_values.clear();
        if (const data::Gcf::Section* section = gcf.section(4)) {
            for (const data::Gcf::Entry& e : section->entries) {
                result_codes.push_back(e.name);
                // Word 1 needs 8 bytes; a shorter entry gets 0. Where a name occurs twice, the
                // list holds both but the map keeps the last value.
                result_values[e.name] = e.size >= 8 ? static_cast<std::int32_t>(entry_word(e, 1)) : 0;
            }
        }

        event_codes.clear();
        for (const data::ModEvent& event : db.mod_events()) {
            // Race labels and the event's own label go in before the prize test below, so
            // result_code knows events without prizes too.
            event_codes.insert(event.race_labels.begin(), event.race_labels.end());
            if (!event.label.empty()) event_codes.insert(event.label);
            const auto& prizes = event.def.prize_cars;
            if (prizes.empty()) continue;
            PrizeSet set;
            // The set is named after the event if it has a label, or after its race if there are
            // several prizes and just one race. Otherwise the key is used: "cup" gives "cup_0000".
            if (!event.label.empty()) set.name = event.label;
            else if (prizes.size() > 1 && event.race_labels.size() == 1) set.name = event.race_labels.front();
            else set.name = event.key + "_0000";
            // These sets come after the reference step, so a "#" in a mod prize's label is not
            // resolved.
            for (const data::ModEventPrize& prize : prizes) set.cars.push_back({-1, prize.label, prize.paint, 1, {}, -1});
            prize_sets.push_back(std::move(set));
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// Splits an id into the car's place among the mod cars, bits 12 to 27, and the paint's place, the
// low 12 bits: low 28 bits of 0x0005003 mean car 5, paint 3. Both are checked against the loaded
// lists, and a miss gives null.
const data::ModCarDef::Paint* VxData::mod_paint(std::uint32_t id) const {
    if (id < race::kModPaintBase) return nullptr;
    const std::size_t car = (id >> 12) & 0xFFFFu;
    const std::size_t paint = id & 0xFFFu;
    const auto cars = db.mod_cars();
    if (car >= cars.size() || paint >= cars[car].paints.size()) return nullptr;
    return &cars[car].paints[paint];
}

std::string VxData::model(const std::string& label) const {
    const data::Car* car = db.car(label);
    return car == nullptr ? std::string() : db.model_of(*car);
}

std::uint32_t VxData::color_count(const std::string& label) const {
    // A mod car's own paints replace the model's colours altogether; one without paints uses the
    // colours listed for its model.
    if (const data::ModCar* car = db.mod_car(label); car != nullptr && !car->paints.empty())
        return static_cast<std::uint32_t>(car->paints.size());
    const auto* ids = colors.ids(model(label));
    return ids == nullptr ? 0 : static_cast<std::uint32_t>(ids->size());
}

// Negative and unknown ids give 0, which is also the index of the first colour, so 0 alone doesn't
// prove a match.
std::uint32_t VxData::color_index(const std::string& label, std::int32_t id) const {
    if (id < 0) return 0;
    const int index = colors.index_of(model(label), static_cast<std::uint32_t>(id));
    return index < 0 ? 0 : static_cast<std::uint32_t>(index);
}

std::uint32_t VxData::color_id(const std::string& label, std::int32_t index) const {
    if (const data::ModCar* car = db.mod_car(label); car != nullptr && !car->paints.empty()) {
        if (index < 0 || static_cast<std::size_t>(index) >= car->paints.size()) return race::kNoColor;
        const auto cars = db.mod_cars();
        // The subtraction is valid only because mod_car returns a pointer into the same array that
        // mod_cars exposes. mod_paint later turns this position back into the car.
        const auto position = static_cast<std::uint32_t>(car - cars.data());
        return race::mod_paint_id(position, static_cast<std::uint32_t>(index));
    }
    return colors.id_at(model(label), index);
}

// Mod paints hold float channels, packed here with red in the lowest byte: red 1, green 0.5 and
// blue 0 give 0x0080FF. NaN is replaced first, since clamp would let it through and lround has no
// usable result for it.
std::uint32_t VxData::color_rgb(std::uint32_t id) const {
    const data::ModCarDef::Paint* paint = mod_paint(id);
    if (paint == nullptr) return colors.rgb(id);
    const auto part = [](float v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255.0f));
    };
    return part(paint->r) | part(paint->g) << 8 | part(paint->b) << 16;
}

std::string VxData::color_name(std::uint32_t id) const {
    if (const auto* paint = mod_paint(id)) return paint->name;
    // An id in the mod range without a matching paint ends here, so it is never looked up among
    // the disc's names.
    if (id >= race::kModPaintBase) return {};
    const auto it = color_names.find(id);
    return it == color_names.end() ? std::string() : it->second.first;
}

std::string VxData::color_name_latin(std::uint32_t id) const {
    if (const auto* paint = mod_paint(id)) return paint->name;
    if (id >= race::kModPaintBase) return {};
    const auto it = color_names.find(id);
    return it == color_names.end() ? std::string() : it->second.second;
}

// The first set of that name wins, so a mod set sharing a name with a disc set stays behind it.
const PrizeSet* VxData::prize_set(const std::string& name) const {
    for (const PrizeSet& set : prize_sets)
        if (set.name == name) return &set;
    return nullptr;
}

PrizeCar VxData::prize_candidate(const PrizeCar& car) const {
    PrizeCar out = car;
    bool replaced = false;
    out.label = data::prize_car_label(car.label, language, &replaced);
    // The colour id was chosen for the replaced car, so it is dropped; color_index turns -1 into
    // 0.
    if (replaced) out.color_id = -1;
    return out;
}

// Accepts codes from the mod events as well as those from the disc.
bool VxData::result_code(const std::string& code) const {
    return event_codes.count(code) != 0 || std::find(result_codes.begin(), result_codes.end(), code) != result_codes.end();
}

const std::map<std::string, std::string>& VxData::name_entry_chars(const std::string& code) const {
    // Tries the requested language, then the disc's default, then US, and passes over a language
    // whose map is empty.
    for (const std::string& c : {code, default_language_code, std::string("US")}) {
        const auto it = name_entry.find(c);
        if (it != name_entry.end() && !it->second.empty()) return it->second;
    }
    // Static, so the returned reference stays valid when no language has any texts.
    static const std::map<std::string, std::string> kEmpty;
    return kEmpty;
}

} // namespace torv::game
