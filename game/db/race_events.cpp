/*
 * Decodes race events and their opponents from raw table rows by fixed byte offsets. A label is
 * turned into a row id through the RACE label list, and event() then copies that row's fields out.
 * Opponents come from the event's race file: pool_entries() walks its entries, read_opponent()
 * looks up those of the opponents' table, and pool() adds copies of the labels. One OpponentLists
 * serves a whole walk, so the table and the label lists are requested from the database only once
 * per pool.
 */
#include "game/db/race_events.h"

#include "engine/base/bytes.h"

#include <algorithm>

namespace kelv::db {

namespace {

constexpr std::uint32_t kOpponentTable = 38;
// The last byte event() reads is row[150], so 151 bytes keep its fixed offsets in range.
constexpr std::size_t kEventRow = 151;
constexpr std::size_t kOpponentRow = 24;

// A missing list and an unknown id both give an empty string, so callers cannot tell them apart.
std::string label_in(const Labels* labels, std::uint32_t id) {
    const std::string* label = labels ? labels->label(id) : nullptr;
    return label ? *label : std::string();
}

std::string label_of(SpecDb& db, const char* list, std::uint32_t id) { return label_in(db.labels(list), id); }

} // namespace

std::vector<std::string> RaceEvents::labels() const {
    std::vector<std::string> out;
    if (Labels* races = db_.labels("RACE"))
        for (const auto& [label, id] : races->entries) out.push_back(label);
    return out;
}

std::optional<RaceEvent> RaceEvents::event(const std::string& label) const {
    Labels* races = db_.labels("RACE");
    if (!races) return std::nullopt;
    auto id = races->id(label);
    if (!id) return std::nullopt;
    return event(*id);
}

std::optional<EventGrid> RaceEvents::event_grid(const std::string& label) const {
    Labels* races = db_.labels("RACE");
    if (!races) return std::nullopt;
    const auto id = races->id(label);
    if (!id) return std::nullopt;
    Table* rows = db_.table("RACE");
    if (!rows) return std::nullopt;
    const auto row = rows->row(*id);
    // The same length test as in event(), so both accept the same rows; this path spares the row
    // copy and the label lookups.
    if (row.size() < kEventRow) return std::nullopt;
    return EventGrid{*id, row[62]};
}

std::optional<RaceEvent> RaceEvents::event(std::uint32_t id) const {
    Table* races = db_.table("RACE");
    if (!races) return std::nullopt;
    auto row = races->row(id);
    if (row.size() < kEventRow) return std::nullopt;
    const torv::ByteView v(row);
    RaceEvent e;
    e.id = id;
    e.row.assign(row.begin(), row.end());
    e.course = v.u32(0);
    e.laps = row[67];
    e.grid = row[62];
    e.x44 = row[68];
    e.time_limit = v.u16(24);
    // Minutes and seconds are single bytes and the milliseconds a u16 stored elsewhere: for k = 1
    // they come from row[120], row[121] and offset 28, and 1, 23 and 456 give 83456.
    for (std::size_t k = 0; k < 3; ++k)
        e.targets[k] = row[118 + 2 * k] * 60000u + row[119 + 2 * k] * 1000u + v.u16(26 + 2 * k);
    for (std::size_t k = 0; k < 6; ++k) e.prizes[k] = v.u16(32 + 2 * k);
    e.x2c = v.i16(44);
    e.license = row[69];
    e.drivetrain = row[70];
    e.aspiration = row[72];
    e.category = row[73];
    e.tires = row[74];
    // Stored in steps of ten: a byte of 25 gives 250, and the largest possible value is 2550.
    e.power = row[146] * 10u;
    e.price = row[147];
    e.weight = row[148];
    e.length = row[149];
    e.country = row[150];
    e.year_from = v.i16(56);
    e.year_to = v.i16(58);
    for (std::size_t k = 0; k < 4; ++k) {
        e.throttle[k] = row[95 + k];
        e.braking[k] = row[91 + k];
        e.arcs[k] = row[87 + k];
    }
    e.band = row[99];
    e.mode = row[100];
    e.slow_pct = row[101];
    e.slow_from = row[102];
    e.slow_to = row[103];
    e.fast_pct = row[104];
    e.fast_from = row[105];
    e.fast_to = row[106];
    // Label lookups may load tables; the row was copied first.
    e.label = label_of(db_, "RACE", id);
    e.course_label = label_of(db_, "COURSE", e.course);
    return e;
}

namespace {

// The opponents' table and label lists, found on first use and kept for one pool read; the
// first row found loads the four lists in the order a single opponent read loads them.
struct OpponentLists {
    // Set even when the table is missing, so a null table is not requested again for the next
    // entry.
    bool looked = false;
    bool have_labels = false;
    Table* table = nullptr;
    Labels* labels = nullptr;
    Labels* cars = nullptr;
    Labels* parts = nullptr;
    Labels* params = nullptr;
};

// Fills `o` and answers true when the opponent's row exists.
bool read_opponent(SpecDb& db, OpponentLists& lists, std::uint32_t id, OpponentEntry& o) {
    if (!lists.looked) {
        lists.table = db.table("ENEMY_CARS");
        lists.looked = true;
    }
    if (!lists.table) return false;
    auto row = lists.table->row(id);
    if (row.size() < kOpponentRow) return false;
    const torv::ByteView v(row);
    // Nothing is written to `o` before the row passes its checks. Paint is left alone because it
    // comes from the race file, so a single opponent() read keeps -1.
    o.id = id;
    o.car = v.u32(0);
    o.parts = v.u32(8);
    o.param = v.u32(16);
    if (!lists.have_labels) {
        lists.labels = db.labels("ENEMY_CARS");
        lists.cars = db.labels("GENERIC_CAR");
        lists.parts = db.labels("DEFAULT_PARTS");
        lists.params = db.labels("DEFAULT_PARAM");
        lists.have_labels = true;
    }
    auto find = [](const Labels* labels, std::uint32_t key) { return labels ? labels->label(key) : nullptr; };
    o.label = find(lists.labels, id);
    o.car_label = find(lists.cars, o.car);
    o.parts_label = find(lists.parts, o.parts);
    o.param_label = find(lists.params, o.param);
    return true;
}

Opponent opponent_of(const OpponentEntry& e) {
    auto text = [](const std::string* label) { return label ? *label : std::string(); };
    Opponent o;
    o.id = e.id;
    o.label = text(e.label);
    o.car = e.car;
    o.car_label = text(e.car_label);
    o.parts = e.parts;
    o.parts_label = text(e.parts_label);
    o.param = e.param;
    o.param_label = text(e.param_label);
    o.paint = e.paint;
    return o;
}

} // namespace

std::optional<Opponent> RaceEvents::opponent(std::uint32_t id) const {
    OpponentLists lists;
    OpponentEntry o;
    if (!read_opponent(db_, lists, id, o)) return std::nullopt;
    return opponent_of(o);
}

std::vector<OpponentEntry> RaceEvents::pool_entries(std::uint32_t event_id) const {
    std::optional<std::vector<std::uint8_t>> file;
    if (db_.forelap()) {
        // An empty reader leaves `file` unset, which gives an empty pool instead of a throwing
        // call.
        if (read_) file = read_(db_.folder() + forelap::races_file(event_id));
    } else {
        file = db_.race_file(event_id);
    }
    std::vector<OpponentEntry> out;
    if (!file || file->size() < 8) return out;
    const torv::ByteView v(*file);
    // Held in 64 bits so that 8 + 16 * i cannot wrap, however large the u32 count is.
    const std::uint64_t count = v.u32(0);
    // The count comes from the file, so the reservation is capped by what fits: 40 bytes hold (40
    // - 8) / 16 = 2 entries whatever the count says.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, (file->size() - 8) / 16)));
    OpponentLists lists;
    const bool forelap = db_.forelap();
    // A truncated file ends the walk at the first entry that is not wholly present.
    for (std::uint64_t i = 0; i < count && v.has(8 + 16 * i, 16); ++i) {
        const std::uint64_t at = 8 + 16 * i;
        unsigned table = v.u32(at + 4);
        if (forelap) table = forelap::table_id(table);
        if (table != kOpponentTable) continue;
        OpponentEntry opponent;
        if (!read_opponent(db_, lists, v.u32(at), opponent)) continue;
        const std::uint32_t paint = v.u32(at + 8);
        // 0 and 0xFFFFFFFF both mean no paint; other values are one too high, so 5 becomes 4.
        opponent.paint = paint == 0 || paint == 0xFFFFFFFF ? -1 : static_cast<std::int32_t>(paint - 1);
        out.push_back(opponent);
    }
    return out;
}

std::vector<Opponent> RaceEvents::pool(std::uint32_t event_id) const {
    const std::vector<OpponentEntry> entries = pool_entries(event_id);
    std::vector<Opponent> out;
    out.reserve(entries.size());
    for (const OpponentEntry& e : entries) out.push_back(opponent_of(e));
    return out;
}

} // namespace kelv::db
