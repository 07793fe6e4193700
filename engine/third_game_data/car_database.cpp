#include "engine/third_game_data/car_database.h"

#include "engine/base/bytes.h"

namespace torv::data {

namespace {

std::uint32_t table_number(TableId table) { return static_cast<std::uint32_t>(table); }

template <class Entry>
const Entry* by_label(const std::vector<Entry>& entries, const std::string& label) {
    for (const Entry& e : entries)
        if (e.label == label) return &e;
    return nullptr;
}

} // namespace

CarDatabase::CarDatabase(Contents contents) : contents_(std::move(contents)) {
    for (std::uint32_t t = 0; t < kTableCount; ++t) {
        const auto& records = contents_.tables[t];
        for (std::size_t i = 0; i < records.size(); ++i) index_[t].emplace(records[i].id, i);
    }
}

const Record* CarDatabase::find(TableId table, std::uint64_t id) const {
    const std::uint32_t t = table_number(table);
    if (t >= kTableCount) return nullptr;
    const auto it = index_[t].find(id);
    return it == index_[t].end() ? nullptr : &contents_.tables[t][it->second];
}

std::optional<std::span<const std::uint8_t>> CarDatabase::record(TableId table, std::uint64_t id) const {
    const Record* r = find(table, id);
    if (!r) return std::nullopt;
    return std::span<const std::uint8_t>(r->bytes);
}

std::span<const Record> CarDatabase::records(TableId table) const {
    const std::uint32_t t = table_number(table);
    if (t >= kTableCount) return {};
    return contents_.tables[t];
}

const Car* CarDatabase::car(const std::string& label) const { return by_label(contents_.cars, label); }
const CarVariant* CarDatabase::variant(const std::string& label) const { return by_label(contents_.variants, label); }
const ModCar* CarDatabase::mod_car(const std::string& label) const { return by_label(contents_.mod_cars, label); }

std::optional<Chassis> CarDatabase::chassis(std::uint64_t id) const {
    const Record* r = find(TableId::chassis, id);
    if (!r) return std::nullopt;
    const ByteView v(r->bytes);
    Chassis c;
    c.front_weight_percent = v.u8(16);
    c.length = v.u16(20);
    c.height = v.u16(22);
    c.wheelbase = v.u16(24);
    c.weight = v.u16(26);
    return c;
}

std::optional<Body> CarDatabase::body(std::uint64_t id) const {
    const Record* r = find(TableId::racing_modify, id);
    if (!r) return std::nullopt;
    const ByteView v(r->bytes);
    Body b;
    b.front_length = v.f32(32);
    b.rear_length = v.f32(36);
    b.width = v.f32(40);
    b.height = v.f32(44);
    b.weight_factor = v.u16(48);
    b.front_track = v.u16(50);
    b.rear_track = v.u16(52);
    b.track_width = v.u16(54);
    b.frontal_area = v.f32(68);
    return b;
}

std::optional<Engine> CarDatabase::engine(std::uint64_t id) const {
    const Record* r = find(TableId::engine, id);
    if (!r) return std::nullopt;
    const ByteView v(r->bytes);
    Engine e;
    const std::uint8_t count = v.u8(87);
    for (std::uint32_t i = 0; i < count && i < 16; ++i) e.torque.push_back({v.u8(71 + i), v.u16(24 + 2 * i)});
    e.value58 = v.u16(58);
    return e;
}

std::optional<Gearbox> CarDatabase::gearbox(std::uint64_t id) const {
    const Record* r = find(TableId::gear, id);
    if (!r) return std::nullopt;
    return Gearbox{ByteView(r->bytes).u8(17)};
}

std::optional<Drivetrain> CarDatabase::drivetrain(std::uint64_t id) const {
    const Record* r = find(TableId::drivetrain, id);
    if (!r) return std::nullopt;
    const ByteView v(r->bytes);
    return Drivetrain{v.u8(20), v.u8(21)};
}

std::optional<Tire> CarDatabase::tire(TableId table, std::uint64_t id) const {
    const Record* r = find(table, id);
    if (!r) return std::nullopt;
    const std::uint64_t size_id = ByteView(r->bytes).u64(24);
    const Record* size = find(TableId::tire_size, size_id);
    return Tire{size ? size->label : std::string()};
}

} // namespace torv::data
