/*
 * Builds the equipment block of a car from one of three sources: a console record, the stock
 * settings of a parts list, or a variant record laid over its base car's stock block. The stock
 * path makes the settings, clamps them against the fitted parts' records and only then packs them
 * into words, so the clamps work on settings fields and not on word numbers. Variant records are
 * written from the same stock path, with one offset table serving both reading and writing. A last
 * step can swap the tyre pair for the course.
 */
#include "engine/third_game_exact/equipment.h"

#include "engine/base/bytes.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_exact/gear_generator.h"
#include "engine/third_game_exact/part_record.h"
#include "engine/third_game_exact/stock_settings.h"

#include <algorithm>

namespace torv::sim::exact {

namespace {

using data::TableId;
using sim::detail::PartRecord;

// The tables whose part ids the console equipment record holds from byte 24 on, 8 bytes each.
constexpr std::array<std::uint8_t, 26> kImageParts = {0, 1, 3, 6, 13, 17, 18, 21, 28, 29, 2, 4, 5,
                                                      7, 8, 9, 10, 11, 12, 14, 15, 16, 20, 19, 23, 22};
constexpr std::size_t kImagePartsAt = 24;
constexpr std::size_t kImageSettingsAt = 240;

// A settings word of the variant record: its offset, the word and whether it is 16 bits wide.
struct VariantWord {
    // Offsets count from the start of the whole record, not from the settings bytes. A wide word
    // also takes the byte after its offset.
    std::uint16_t offset;
    std::uint8_t word;
    bool wide;
};
// Reader and writer both walk this table, so a changed row changes the two together. Words without
// a row, such as 10 or 52, keep their stock value when a variant is read and are not saved when
// one is written.
constexpr VariantWord kVariantWords[] = {
    {232, 41, false}, {233, 43, false}, {234, 45, false}, {235, 42, false}, {236, 44, false}, {237, 46, false},
    {238, 9, false},  {240, 31, false}, {241, 32, false}, {242, 33, false}, {243, 34, false}, {244, 35, false},
    {245, 36, false}, {246, 37, false}, {247, 38, false}, {248, 13, false}, {249, 14, false}, {250, 21, false},
    {251, 22, false}, {252, 25, false}, {253, 26, false}, {254, 39, false}, {255, 40, false}, {256, 23, true},
    {258, 24, true},  {260, 27, true},  {262, 28, true},  {264, 48, false}, {265, 51, false}, {266, 50, true},
    {268, 8, true},
};

// One clamped setting of the stock equipment: field = clamp(v; lo, hi) over the record of the
// slot's table; a lo of kConstantOne is the constant 1. v, lo and hi are bytes, or u16 when wide.
constexpr std::uint8_t kConstantOne = 0;
struct Clamp {
    std::uint8_t field;
    std::uint8_t slot;
    bool wide;
    std::uint8_t v, lo, hi;
};
// The first row reads byte 19 of slot 13's record, holds it between bytes 17 and 18 and stores it
// in field 10. Fields here are CarSettings numbers: from 47 on they differ from the equipment
// words, where field 47 becomes word 48 and fields 48 to 51 become words 51 to 54.
constexpr Clamp kClamps[] = {
    {10, 13, false, 19, 17, 18},
    {11, 1, false, 20, kConstantOne, 17},  {12, 1, false, 20, kConstantOne, 21},
    {13, 5, false, 19, 17, 18},    {14, 5, false, 60, 58, 59},
    {21, 19, false, 19, 17, 18},   {22, 19, false, 22, 20, 21},
    {23, 19, true, 84, 80, 82},    {24, 19, true, 90, 86, 88},
    {27, 19, false, 35, 33, 34},   {28, 19, false, 38, 36, 37},
    {31, 19, false, 46, kConstantOne, 43}, {32, 19, false, 49, kConstantOne, 43},
    {33, 19, false, 53, kConstantOne, 50}, {34, 19, false, 56, kConstantOne, 50},
    {35, 19, false, 60, kConstantOne, 57}, {36, 19, false, 63, kConstantOne, 57},
    {37, 19, false, 67, kConstantOne, 64}, {38, 19, false, 70, kConstantOne, 64},
    {39, 19, false, 74, kConstantOne, 71}, {40, 19, false, 78, kConstantOne, 75},
    {41, 17, false, 18, 19, 20},   {42, 17, false, 28, 29, 30},
    {43, 17, false, 21, 22, 23},   {44, 17, false, 31, 32, 33},
    {45, 17, false, 24, 25, 26},   {46, 17, false, 34, 35, 36},
    {47, 25, false, 17, kConstantOne, 18},
    {48, 24, false, 18, kConstantOne, 17}, {49, 24, false, 27, kConstantOne, 24},
    {50, 24, false, 33, kConstantOne, 30}, {51, 24, false, 38, kConstantOne, 35},
};

// The upper bound is applied last and wins when the bounds cross: v 5, lo 1, hi 0 gives 0.
constexpr std::uint32_t clamp(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) { return std::min(std::max(v, lo), hi); }

PartRecord any_slot_record(const data::CarDatabase& db, const data::Parts& parts, std::size_t slot) {
    return sim::detail::part_record(db, data::kCarPartTables[slot], parts[slot]);
}

void clamp_to_records(const data::CarDatabase& db, const data::Parts& parts, CarSettings& settings) {
    const PartRecord gear = any_slot_record(db, parts, data::slot::gear);
    if (gear.found) {
        // The lower bound is at 38 and the upper at 36, the reverse of the slider's order below.
        const std::uint32_t final = clamp(gear.u16(34), gear.u16(38), gear.u16(36));
        const std::uint32_t slider = clamp(gear.b(41), gear.b(42), gear.b(43));
        // The comparison is with the record's own values. When both already lie in range, the
        // final drive, slider and ratios from the stock settings stay as they are.
        if (final != gear.u16(34) || slider != gear.b(41)) {
            settings.final_drive = static_cast<std::int32_t>(final);
            settings.gear_slider = static_cast<std::int32_t>(slider);
            // Runs after both fields are stored, because the ratios are regenerated from the
            // settings passed in.
            if (gear.size() > 40 && gear.b(40) != 0) apply_gear_slider(db, parts, settings);
        }
    }
    for (const Clamp& c : kClamps) {
        const PartRecord r = any_slot_record(db, parts, c.slot);
        // A slot whose part has no record keeps the stock setting.
        if (!r.found) continue;
        const auto at = [&](std::uint8_t k) -> std::uint32_t { return c.wide ? r.u16(k) : r.b(k); };
        const std::uint32_t lo = c.lo == kConstantOne ? 1 : at(c.lo);
        settings.at(c.field) = static_cast<std::int32_t>(clamp(at(c.v), lo, at(c.hi)));
    }
}

} // namespace

Equipment make_equipment(const data::CarDatabase&, const std::string& label, const data::Parts& parts,
                         const CarSettings& settings) {
    Equipment e;
    e.car = db::id_hash(label);
    // Parts arrive by slot and are stored by table number, so the slot's table gives the index.
    // Tables that belong to no slot keep 0.
    for (std::size_t s = 0; s < data::kPartSlots; ++s) e.part[static_cast<std::size_t>(data::kCarPartTables[s])] = parts[s];
    // The mask drops the sign extension of a negative ratio: −1 is stored as 65,535.
    for (std::size_t k = 0; k < 8; ++k) e.settings[k] = static_cast<std::uint32_t>(settings.at(k)) & 0xFFFFu;
    for (std::size_t k = 8; k <= 46; ++k) e.settings[k] = static_cast<std::uint32_t>(settings.at(k));
    e.settings[48] = static_cast<std::uint32_t>(settings.traction_level);
    for (std::size_t k = 0; k < 4; ++k) e.settings[51 + k] = static_cast<std::uint32_t>(settings.stability_levels[k]);
    return e;
}

Equipment equipment_image(std::span<const std::uint8_t> record) {
    // This one check covers all reads below, the last of which, settings word 54, ends at byte
    // 460.
    if (record.size() < kEquipmentRecordSize) throw FormatError("car equipment record too short");
    const ByteView v(record);
    Equipment e;
    e.car = v.u64(0);
    // The ids are not in table order: n = 10 reads byte 104 into table 2.
    for (std::size_t n = 0; n < kImageParts.size(); ++n) e.part[kImageParts[n]] = v.u64(kImagePartsAt + 8 * n);
    for (std::size_t k = 0; k < kSettingsWords; ++k) e.settings[k] = v.u32(kImageSettingsAt + 4 * k);
    return e;
}

Equipment stock_equipment(const data::CarDatabase& db, const std::string& label, const data::Parts& parts) {
    CarSettings settings = stock_settings(db, label, parts);
    clamp_to_records(db, parts, settings);
    return make_equipment(db, label, parts, settings);
}

Equipment variant_equipment(const data::CarDatabase& db, const data::CarVariant& variant) {
    Equipment e = stock_equipment(db, variant.base_label, variant.parts);
    const PartRecord r{variant.record, true};
    // The block carries the base car's id from byte 8, not the variant's own from byte 0.
    // course_tires looks tyres up by this id.
    e.car = r.u64(8);
    for (const VariantWord& w : kVariantWords) e.settings[w.word] = w.wide ? r.u16(w.offset) : r.b(w.offset);
    return e;
}

std::vector<std::uint8_t> variant_record(const data::CarDatabase& db, const std::string& label,
                                         const std::string& base_label, const data::Parts& parts) {
    std::vector<std::uint8_t> out(kVariantRecordSize);
    put_le64_at(out, 0, db::id_hash(label));
    put_le64_at(out, 8, db::id_hash(base_label));
    for (std::size_t s = 0; s < data::kPartSlots; ++s) put_le64_at(out, 16 + 8 * s, parts[s]);
    const Equipment e = stock_equipment(db, base_label, parts);
    // A narrow word keeps only its low byte, so 300 would be stored as 44; a wide one stores 300
    // as 44, 1. Word 50 is 0 here, since the stock path does not set it.
    for (const VariantWord& w : kVariantWords) {
        const std::uint32_t value = e.settings[w.word];
        out[w.offset] = static_cast<std::uint8_t>(value);
        if (w.wide) out[w.offset + 1u] = static_cast<std::uint8_t>(value >> 8);
    }
    return out;
}

// Scans the table in order, so with duplicates the first record wins. The 0 for no match is what
// course_tires tests.
std::uint64_t detail::find_car_tire(const data::CarDatabase& db, TableId table, std::uint64_t car, std::uint8_t compound) {
    for (const data::Record& r : db.records(table)) {
        const ByteView v(r.bytes);
        if (v.u64(8) == car && v.u8(16) == compound) return v.u64(0);
    }
    return 0;
}

bool course_tires(const data::CarDatabase& db, Equipment& equipment, std::uint8_t category) {
    const PartRecord front = sim::detail::part_record(db, TableId::front_tire, equipment.part[28]);
    const PartRecord rear = sim::detail::part_record(db, TableId::rear_tire, equipment.part[29]);
    // A missing or short front tyre record counts as compound 0, which category 1 turns into 13.
    const std::uint8_t c = front.size() >= 17 ? front.b(16) : 0;
    const bool rear_dirt = rear.size() >= 17 && rear.b(16) == 12;
    std::uint8_t wanted = 0;
    if (category == 1) {
        // Compounds 0 to 11 map to 13 to 24, so 3 becomes 16. A second call then finds 16, above
        // 11, and changes nothing.
        if (c > 11) return false;
        wanted = static_cast<std::uint8_t>(c + 13);
    } else if (category == 2) {
        // Both axles must already be on compound 12 to be left alone; a front 12 with another rear
        // still gets a new pair.
        if (c == 12 && rear_dirt) return false;
        wanted = 12;
    } else {
        return false;
    }
    // Both ids are found before either is stored, so a car with only one matching tyre keeps its
    // old pair whole.
    const std::uint64_t front_id = detail::find_car_tire(db, TableId::front_tire, equipment.car, wanted);
    if (front_id == 0) return false;
    const std::uint64_t rear_id = detail::find_car_tire(db, TableId::rear_tire, equipment.car, wanted);
    if (rear_id == 0) return false;
    equipment.part[28] = front_id;
    equipment.part[29] = rear_id;
    return true;
}

} // namespace torv::sim::exact
