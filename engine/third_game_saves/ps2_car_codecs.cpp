/*
 * Translates cars between the console's fixed-offset records and the game's own structures. One
 * equipment block layout serves both the setting file and the garage record: the same helpers read
 * and write its parts and settings, and the garage functions add the fields around them. Parts are
 * read before settings, because the fitted gear parts decide which gear fields count. The writers
 * leave untouched bytes as they are, so they need a zeroed buffer.
 */
#include "engine/third_game_saves/ps2_car_codecs.h"

#include "engine/base/bytes.h"
#include "engine/base/saturate.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_career/vx_data.h"
#include "engine/third_game_cars/car_colors.h"
#include "engine/third_game_data/goods.h"
#include "engine/third_game_exact/gear_generator.h"
#include "engine/third_game_saves/custom_paints.h"
#include "engine/third_game_saves/ps2_payload.h"

namespace torv::game {

using namespace ps2save;

namespace {

void read_settings(std::span<const std::uint8_t> bytes, const data::CarDatabase& db, const data::Parts& parts,
                   sim::CarSettings& settings) {
    const ByteView view(bytes);
    const auto fields = settings_fields(settings);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::int32_t v = view.i32(kEqSettingOffsets[i]);
        // Keeps the low 16 bits and extends their sign, so a stored 0x0000FFFF reads as -1
        // whatever the upper half holds.
        if (i < 8) v = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
        *fields[i] = v;
    }
    // Gears the generator lacks are blanked: with 5 gears, fields 6 and 7 become kNoGear. The
    // range test comes first because a count below -1 would index before the array.
    if (const auto generator = sim::gear_generator(db, parts);
        generator && generator->gear_count >= 0 && generator->gear_count <= 6)
        for (std::int32_t g = generator->gear_count + 1; g <= 7; ++g) *fields[static_cast<std::size_t>(g)] = kNoGear;
}

void write_settings(std::vector<std::uint8_t>& out, std::size_t offset, const sim::CarSettings& settings) {
    const auto fields = settings_fields(settings);
    // All fields go out as full 32-bit words; -999 becomes 0xFFFFFC19, whose low half reads back
    // as -999.
    for (std::size_t i = 0; i < fields.size(); ++i)
        put_le32_at(out, offset + kEqSettingOffsets[i], static_cast<std::uint32_t>(*fields[i]));
}

void read_parts(const ByteView& view, data::Parts& parts) {
    for (std::size_t k = 0; k < kEqSlotTables.size(); ++k) {
        const std::int32_t slot = data::part_slot(static_cast<std::int32_t>(kEqSlotTables[k]));
        // A table without a slot is skipped, but k still advances the offset, so the later ids
        // stay in place.
        if (slot >= 0) parts[static_cast<std::size_t>(slot)] = view.u64(24 + 8 * k);
    }
}

} // namespace

void decode_car_equipments(std::span<const std::uint8_t> bytes, const data::CarDatabase& db, std::string& label,
                           data::Parts& parts, sim::CarSettings& settings, std::int32_t& ref_final) {
    const ByteView view(bytes);
    // One check for the whole block up front, so a short one throws before any output is changed.
    view.need(0, kEquipmentBytes);
    label = label_of(db, data::TableId::car, view.u64(0));
    read_parts(view, parts);
    read_settings(bytes, db, parts, settings);
    ref_final = view.i32(428);
}

void encode_eq(std::vector<std::uint8_t>& out, std::size_t offset, const std::string& label, const data::Parts& parts,
               const sim::CarSettings& settings, std::int32_t ref_final, const data::CarDatabase& db) {
    put_le64_at(out, offset, db::id_hash(label));
    // The category is byte 241 of the car's database record; for an unknown car or a shorter
    // record the field keeps its zero.
    if (const data::Car* car = db.car(label); car != nullptr && car->record.size() >= 242)
        put_le16_at(out, offset + 16, car->record[241]);
    for (std::size_t k = 0; k < kEqSlotTables.size(); ++k) {
        const std::int32_t slot = data::part_slot(static_cast<std::int32_t>(kEqSlotTables[k]));
        if (slot >= 0) put_le64_at(out, offset + 24 + 8 * k, parts[static_cast<std::size_t>(slot)]);
    }
    write_settings(out, offset, settings);
    put_le32_at(out, offset + 428, static_cast<std::uint32_t>(ref_final));
}

SettingFile import_ps2_setting(std::span<const std::uint8_t> bytes, const VxData& data) {
    const std::vector<std::uint8_t> body = open_payload(bytes, kSettingVersion, "setting file");
    // The body must be 464 bytes although the block decoded from it ends at 460.
    if (body.size() < kSettingBodyBytes) throw FormatError("setting file: payload too small");
    SettingFile file;
    decode_car_equipments(body, data.db, file.name, file.parts, file.settings, file.value_a);
    return file;
}

std::vector<std::uint8_t> export_ps2_setting(const SettingFile& file, const VxData& data) {
    std::vector<std::uint8_t> body(kSettingBodyBytes, 0);
    encode_eq(body, 0, file.name, file.parts, file.settings, file.value_a, data.db);
    return close_payload(std::move(body), kSettingVersion, data.region == 0 ? kSettingKindJapan : kSettingKindOther);
}

namespace ps2save {

GarageCar read_garage_car(std::span<const std::uint8_t> bytes, const data::CarDatabase& db) {
    const ByteView view(bytes);
    view.need(0, kGarageCarBytes);
    GarageCar car;
    car.label = label_of(db, data::TableId::car, view.u64(0));
    car.value = view.i32(12);
    read_parts(view, car.parts);
    car.text3 = label_of(db, data::TableId::wheel, view.u64(232));
    read_settings(bytes, db, car.parts, car.settings);
    car.ref_final = view.i32(428);
    // 87 flags fill 11 bytes, lowest bit first: flag 70 is bit 6 of byte 472 and lands in bit 6 of
    // owned[1].
    for (std::size_t b = 0; b < 87; ++b)
        if ((view.u8(464 + b / 8) >> (b % 8)) & 1u) car.owned[b / 64] |= 1ull << (b % 64);
    // The record counts in units of two, so an odd value comes back even after a save and a load.
    car.cond_value = static_cast<double>(view.u32(476)) * 2.0;
    car.cond_a = view.f32(480);
    car.cond_b = view.f32(484);
    car.cond_c = view.f32(488);
    car.serial = view.u32(512);
    return car;
}

void write_garage_car(std::vector<std::uint8_t>& out, std::size_t offset, const GarageCar& car, const VxData& data) {
    const auto n = static_cast<std::int64_t>(data.color_count(car.label));
    std::int32_t c = car.value;
    // The record can hold just the car's own colours, 0 to n - 1. An index outside them is looked
    // up as a custom paint and replaced by that paint's base colour, or by 0 when there is none or
    // it is out of range too.
    if (c < 0 || c >= n) {
        std::int32_t base = -1;
        if (data.db.car(car.label) != nullptr) {
            const std::string key = race::paint_key(data.db, car.label, data.model(car.label));
            if (const race::CustomPaint* paint = race::custom_paints()->at(key, c)) base = paint->paint;
        }
        c = base >= 0 && base < n ? base : 0;
    }
    encode_eq(out, offset, car.label, car.parts, car.settings, car.ref_final, data.db);
    put_le32_at(out, offset + 8, data.color_id(car.label, c));
    put_le32_at(out, offset + 12, static_cast<std::uint32_t>(c));
    put_le64_at(out, offset + 232, db::id_hash(car.text3));
    for (std::size_t b = 0; b < 87; ++b)
        if ((car.owned[b / 64] >> (b % 64)) & 1u) out[offset + 464 + b / 8] |= static_cast<std::uint8_t>(1u << (b % 8));
    put_le32_at(out, offset + 476, saturate_cast<std::uint32_t>(car.cond_value * 0.5));
    wrf(out, offset + 480, car.cond_a);
    wrf(out, offset + 484, car.cond_b);
    wrf(out, offset + 488, car.cond_c);
    put_le32_at(out, offset + 508, 1);
    put_le32_at(out, offset + 512, car.serial);
}

} // namespace ps2save

} // namespace torv::game
