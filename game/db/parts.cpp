/*
 * Turns raw part-table rows into typed values and finds the parts that belong to a car label.
 * Lookups go from a label to a row id and then to a row. A car's default-parts row comes first,
 * and for the chassis and tyres a label built from the car's name is the fallback. The static read
 * functions decode one row each and need no database, so a caller fetches the row first, for
 * instance with part_row. Short rows and failed lookups come back as an empty optional, an empty
 * span or false.
 */
#include "game/db/parts.h"

#include "engine/base/bytes.h"
#include "game/db/spec_db.h"

#include <algorithm>

namespace kelv::db {

namespace {

// Callers have checked the row's length against the reader's minimum.
std::uint32_t u32_at(std::span<const std::uint8_t> row, std::size_t at) { return torv::ByteView(row).u32(at); }
std::uint16_t u16_at(std::span<const std::uint8_t> row, std::size_t at) { return torv::ByteView(row).u16(at); }

// The smallest label of the list that is exactly prefix + car + "_" + one character.
std::optional<std::uint32_t> part_by_label(SpecDb& db, const char* table, const std::string& prefix,
                                           const std::string& car) {
    Labels* labels = db.labels(table);
    if (!labels) return std::nullopt;
    // With prefix "ft_" and car "abc" the stem is "ft_abc_", so "ft_abc_1" matches while "ft_abc_"
    // and "ft_abc_10" fail the length test.
    const std::string stem = prefix + car + "_";
    const std::string* best = nullptr;
    std::uint32_t id = 0;
    for (const auto& [label, row] : labels->entries) {
        if (label.size() != stem.size() + 1 || label.compare(0, stem.size(), stem) != 0) continue;
        // Comparing labels makes the result independent of the order in which the entries are
        // stored.
        if (!best || label < *best) {
            best = &label;
            id = row;
        }
    }
    if (!best) return std::nullopt;
    return id;
}

// The tyre's TIRESIZE width in metres, through its FRONTTIRE or REARTIRE row.
std::optional<float> tyre_width(SpecDb& db, const std::string& car, unsigned kind, const char* prefix) {
    auto id = db.default_part(car, kind);
    if (!id) id = part_by_label(db, part_table_name(kind), prefix, car);
    if (!id) return std::nullopt;
    Table* tyres = db.table(part_table_name(kind));
    Table* sizes = db.table("TIRESIZE");
    if (!tyres || !sizes) return std::nullopt;
    auto tyre = tyres->row(*id);
    if (tyre.size() < 4) return std::nullopt;
    // The tyre row holds no width itself: its first u32 is the id of a TIRESIZE row.
    auto size = sizes->row(u32_at(tyre, 0));
    if (size.size() < 4) return std::nullopt;
    // The byte counts steps of 5 mm, so 41 gives 0.205 m.
    return static_cast<float>(size[3]) * 0.005f;
}

} // namespace

const char* part_table_name(unsigned kind) {
    return kind < PartTable::kNames.size() ? PartTable::kNames[kind] : nullptr;
}

std::span<const std::uint8_t> part_row(SpecDb& db, unsigned kind, std::uint32_t id) {
    const char* name = part_table_name(kind);
    // A null name must not reach the table lookup, so an unknown kind ends here.
    if (!name) return {};
    Table* table = db.table(name);
    return table ? table->row(id) : std::span<const std::uint8_t>();
}

std::optional<CarParts> car_parts(SpecDb& db, const std::string& label) {
    Labels* cars = db.labels("GENERIC_CAR");
    Table* generic = db.table("GENERIC_CAR");
    if (!cars || !generic) return std::nullopt;
    auto id = cars->id(label);
    if (!id) return std::nullopt;
    auto car_row = generic->row(*id);
    if (car_row.size() < 24) return std::nullopt;
    CarParts out;
    out.id = *id;
    // Copied, so the result keeps its own bytes instead of a view of the table's row.
    out.generic_row.assign(car_row.begin(), car_row.end());
    Table* defaults = db.table("DEFAULT_PARTS");
    if (!defaults) return std::nullopt;
    auto row = defaults->row(u32_at(out.generic_row, 0));
    // 26 entries of 8 bytes make 208, which lets the loop below read every entry without further
    // checks.
    if (row.size() < 208) return std::nullopt;
    for (std::size_t j = 0; j < 26; ++j) {
        const std::uint32_t part = u32_at(row, 8 * j);
        const std::uint32_t kind = u32_at(row, 8 * j + 4);
        // Kind 6 (CHASSIS) lands in slot 5. Kind 0 and kinds above 26 have no slot and are
        // skipped, and a slot that is never filled keeps kNoPart in both fields.
        if (kind >= 1 && kind <= 26 && part != kNoPart) out.parts[kind - 1] = {part, kind};
    }
    return out;
}

// Finds the row by its own "df_pt_" label, not through the GENERIC_CAR row as car_parts does. The
// first entry of the kind that names a part wins, whereas car_parts keeps the last.
std::optional<std::uint32_t> SpecDb::default_part(const std::string& label, unsigned kind) {
    Labels* labels = this->labels("DEFAULT_PARTS");
    Table* table = this->table("DEFAULT_PARTS");
    if (!labels || !table) return std::nullopt;
    auto id = labels->id("df_pt_" + label);
    if (!id) return std::nullopt;
    auto row = table->row(*id);
    // Works for any row length: an incomplete entry at the end is not read.
    for (std::size_t at = 0; at + 8 <= row.size(); at += 8) {
        const std::uint32_t part = u32_at(row, at);
        if (u32_at(row, at + 4) == kind && part != kNoPart) return part;
    }
    return std::nullopt;
}

// Fills the layout in metres from the chassis row and both tyre sizes. Fields are written as they
// are found, so after false the layout may be partly filled and should not be used.
bool SpecDb::car_wheels(const std::string& label, WheelLayout& out) {
    auto chassis_id = default_part(label, PartTable::Chassis);
    if (!chassis_id) chassis_id = part_by_label(*this, "CHASSIS", "ch_", label);
    Table* chassis = table("CHASSIS");
    if (!chassis_id || !chassis) return false;
    auto row = chassis->row(*chassis_id);
    // The last field read is the u16 at 24, hence 26 bytes, fewer than Chassis::read asks for.
    if (row.size() < 26) return false;
    // Row values are whole millimetres: 2550 becomes 2.55 m.
    out.wheelbase = static_cast<float>(u16_at(row, 4)) * 0.001f;
    out.front_track = static_cast<float>(u16_at(row, 18)) * 0.001f;
    out.front_diameter = static_cast<float>(u16_at(row, 22)) * 0.001f;
    auto front = tyre_width(*this, label, PartTable::FrontTire, "ft_");
    if (!front) return false;
    out.front_width = *front;
    out.rear_track = static_cast<float>(u16_at(row, 20)) * 0.001f;
    out.rear_diameter = static_cast<float>(u16_at(row, 24)) * 0.001f;
    auto rear = tyre_width(*this, label, PartTable::RearTire, "rt_");
    if (!rear) return false;
    out.rear_width = *rear;
    // A zero wheelbase counts as failure even though every lookup succeeded.
    return out.wheelbase > 0;
}

std::optional<Chassis> Chassis::read(std::span<const std::uint8_t> row) {
    if (row.size() < 37) return std::nullopt;
    Chassis c;
    for (std::size_t i = 0; i < 4; ++i) {
        c.dimensions[i] = u16_at(row, 2 * i);
        // Slots 2 and 3 come from offsets 18 and 20, which the front and rear track accessors rely
        // on.
        c.tracks[i] = u16_at(row, 14 + 2 * i);
    }
    c.tyre_diameters = {u16_at(row, 22), u16_at(row, 24)};
    c.front_weight_pct = row[28];
    c.more = {row[29], row[30]};
    return c;
}

std::optional<Engine> Engine::read(std::span<const std::uint8_t> row) {
    if (row.size() < 113) return std::nullopt;
    Engine e;
    for (std::size_t i = 0; i < 4; ++i) e.first[i] = row[26 + i];
    // Limited to the 24 curve slots, so a byte of 30 gives 24 points.
    e.points = std::min<std::int32_t>(row[84], 24);
    for (std::size_t i = 0; i < 24; ++i) {
        e.torques[i] = u16_at(row, 30 + 2 * i);
        e.rpms[i] = row[85 + i];
    }
    // The order matters: byte 81 must stay in slot 1, where rev_limit() reads it.
    e.speeds = {row[82], row[81], row[80], row[83]};
    e.torque_pct = row[111];
    return e;
}

// Scans the curve points once and tracks the power and torque peaks separately, since they can
// fall at different speeds. With no points, or only zero torques, all results stay 0.
EnginePeak Engine::peak() const {
    EnginePeak out;
    const float scale = torque_pct == 0 ? 1.0f : static_cast<float>(torque_pct) * 0.01f;
    float best_power = 0;
    float best_torque = 0;
    // points is a public field that need not come from read(), so the array bound is checked here
    // too.
    for (std::int32_t i = 0; i < points && i < 24; ++i) {
        const float torque = scale * (static_cast<float>(torques[static_cast<std::size_t>(i)]) * 0.01f);
        const std::int32_t rpm = rpms[static_cast<std::size_t>(i)] * 100;
        // A torque of 2000 at full scale is 20 kgf.m; with an rpm byte of 60 the speed is 6000,
        // giving 20 * 6000 / 716.2, about 167.5 PS.
        const float power = torque * static_cast<float>(rpm) / 716.2f;
        if (power > best_power) {
            best_power = power;
            out.power_ps = power;
            out.power_rpm = rpm;
        }
        if (torque > best_torque) {
            best_torque = torque;
            out.torque_kgfm = torque;
            out.torque_rpm = rpm;
        }
    }
    return out;
}

std::optional<Gear> Gear::read(std::span<const std::uint8_t> row) {
    if (row.size() < 45) return std::nullopt;
    Gear g;
    // The raw byte, not limited to the 11 ratio slots, so a loop over the ratios needs its own
    // bound.
    g.count = row[36];
    for (std::size_t i = 0; i < 11; ++i) g.ratios[i] = u16_at(row, 2 * i);
    for (std::size_t i = 0; i < 4; ++i) g.values[i] = u16_at(row, 22 + 2 * i);
    g.cvt = row[35];
    g.flag = row[37] != 0;
    g.value38 = u16_at(row, 38);
    g.value40 = row[40];
    return g;
}

std::optional<TireSize> TireSize::read(std::span<const std::uint8_t> row) {
    if (row.size() < 4) return std::nullopt;
    TireSize t;
    t.width_mm = row[3] * 5u;
    t.profile_pct = row[0] * 5u;
    // 17 reads as 17 inches and 165 as 16.5; the switch lies between 60, still 60 inches, and 61,
    // which is 6.1.
    t.rim_inches = row[2] <= 60 ? static_cast<float>(row[2]) : static_cast<float>(row[2]) * 0.1f;
    return t;
}

} // namespace kelv::db
