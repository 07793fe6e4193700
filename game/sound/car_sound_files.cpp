// Which engine sound banks belong to a car: from its engine, muffler, turbo kit and gearbox
// rows of the car database.

#include "engine/base/bytes.h"
#include "engine/vfs/vfs.h"
#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "game/mod_cars/mod_cars.h"
#include "game/sim/record/equipment.h"
#include "game/sound/layer_player.h"

#include <algorithm>
#include <cstdio>
#include <span>

namespace kelv::audio {

namespace {

// A part's row in the database, empty when there is none.
using Row = std::span<const std::uint8_t>;

// Ties a kind of part to the prefix its row labels carry and to its number in the part tables.
struct PartKind {
    const char* prefix;
    unsigned kind;
};
// The order engine, muffler, turbo kit, gearbox is a contract: the row arrays, the `places` list
// and the arguments of files_of all index by it, so a reordering has to change them together.
constexpr PartKind kParts[] = {
    {"en_", db::PartTable::Engine},
    {"mu_", db::PartTable::Muffler},
    {"tk_", db::PartTable::TurbineKit},
    {"ge_", db::PartTable::Gear},
};

// Tries the car's default part first and a conventional label second. A missing table or an empty
// label list gives an empty row, which files_of takes as the part being absent.
Row part_by_label(db::SpecDb& db, const PartKind& part, const std::string& label) {
    const char* name = db::part_table_name(part.kind);
    db::Table* table = db.table(name);
    db::Labels* labels = db.labels(name);
    if (!table || !labels || labels->entries.empty()) return {};
    if (const auto id = db.default_part(label, part.kind))
        if (const Row row = table->row(*id); !row.empty()) return row;
    // A car that has its own DEFAULT_PARTS entry but got no row above stays without this part;
    // guessing a label would give it one its entry doesn't name.
    if (db::Labels* defaults = db.labels("DEFAULT_PARTS"); defaults && defaults->id("df_pt_" + label)) return {};
    // The engine of a car labelled "abc" is looked up as "en_abc_a".
    const auto id = labels->id(std::string(part.prefix) + label + "_a");
    return id ? table->row(*id) : Row{};
}

// A negative id means nothing is fitted. Otherwise only the low 32 bits name the row.
Row part_fitted(db::SpecDb& db, const PartKind& part, const sim::Equipment& equipment, std::uint32_t place) {
    const std::int64_t id = equipment.part(place);
    if (id < 0) return {};
    return db::part_row(db, part.kind, static_cast<std::uint32_t>(id & 0xFFFFFFFF));
}

// Pads to at least five digits, so 42 gives "00042"; a larger number simply runs longer.
std::string number5(std::uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%05u", n);
    return text;
}

// The files by `lookup` over the database opened on the file system, the enabled mods' cars
// laid over it as the game's database lays them; empty on any error.
template <typename Lookup>
CarSoundFiles over_vfs(torv::Vfs& vfs, Lookup lookup) {
    try {
        // The database lives only for this call and the rows are views, so `lookup` must return a
        // result that owns its data, as the strings in CarSoundFiles do.
        db::SpecDb db([&vfs](const std::string& p) { return vfs.read(p); },
                      [&vfs](const std::string& p) { return vfs.list_dir(p); }, "american",
                      db::standard_mod_builders());
        return lookup(db);
    } catch (const std::exception&) {
        return {};
    }
}

// Each size test covers the highest byte read from that row: the engine number takes bytes 24 and
// 25, hence 26. Without an engine nothing is returned, while other short rows just drop their
// feature. A turbo with muffler kind 2 gives 4 | 2 = 6, the "turbo2" variant.
CarSoundFiles files_of(Row engine, Row muffler, Row turbo, Row gear) {
    if (engine.size() < 26) return {};
    const bool has_turbo = turbo.size() >= 10 && turbo[9] != 0;
    const std::uint32_t muffler_kind = muffler.size() >= 7 ? muffler[6] & 3u : 0u;
    CarSoundFiles f = car_sound_files(static_cast<std::uint32_t>(torv::ByteView(engine).u16(24)),
                                      (has_turbo ? 4 : 0) | static_cast<int>(muffler_kind));
    f.whine = gear.size() >= 35 && gear[34] != 0;
    return f;
}

} // namespace

std::string CarSoundFiles::variant_name(int variant) {
    const int v = std::clamp(variant, 0, 7);
    return std::string(v < 4 ? "normal" : "turbo") + static_cast<char>('0' + (v & 3));
}

CarSoundFiles car_sound_files(db::SpecDb& db, const std::string& car_label) {
    std::array<Row, 4> rows;
    for (std::size_t i = 0; i < 4; ++i) rows[i] = part_by_label(db, kParts[i], car_label);
    return files_of(rows[0], rows[1], rows[2], rows[3]);
}

CarSoundFiles car_sound_files(db::SpecDb& db, const sim::Equipment& equipment) {
    const std::uint32_t places[] = {sim::place::engine, sim::place::muffler, sim::place::turbine_kit, sim::place::gear};
    std::array<Row, 4> rows;
    for (std::size_t i = 0; i < 4; ++i) rows[i] = part_fitted(db, kParts[i], equipment, places[i]);
    return files_of(rows[0], rows[1], rows[2], rows[3]);
}

CarSoundFiles car_sound_files(torv::Vfs& vfs, const std::string& car_label) {
    return over_vfs(vfs, [&](db::SpecDb& db) { return car_sound_files(db, car_label); });
}

CarSoundFiles car_sound_files(torv::Vfs& vfs, const sim::Equipment& equipment) {
    return over_vfs(vfs, [&](db::SpecDb& db) { return car_sound_files(db, equipment); });
}

// The fallback replaces the whole set, so fitted and default parts are never mixed.
CarSoundFiles entrant_sound_files(db::SpecDb& db, const std::string& car_label, const sim::Equipment* equipment) {
    CarSoundFiles files;
    if (equipment) files = car_sound_files(db, *equipment);
    if (files.engine_file.empty()) files = car_sound_files(db, car_label);
    return files;
}

CarSoundFiles entrant_sound_files(torv::Vfs& vfs, const std::string& car_label, const sim::Equipment* equipment) {
    return over_vfs(vfs, [&](db::SpecDb& db) { return entrant_sound_files(db, car_label, equipment); });
}

// Bit 2 of the variant is the turbo and the low two bits the muffler: engine 42 with variant 6
// gives "sound/engine/00042" and "sound/turbo2/00042".
CarSoundFiles car_sound_files(std::uint32_t engine, int variant) {
    const int v = std::clamp(variant, 0, 7);
    CarSoundFiles f;
    f.engine = engine;
    f.muffler = static_cast<std::uint32_t>(v & 3);
    f.turbo = (v & 4) != 0;
    f.variant = CarSoundFiles::variant_name(v);
    f.engine_file = "sound/engine/" + number5(engine);
    f.variant_file = "sound/" + f.variant + "/" + number5(engine);
    return f;
}

} // namespace kelv::audio
