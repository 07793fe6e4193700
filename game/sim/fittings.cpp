/*
 * Chooses tyre parts from a car's part record and writes them into its equipment, and packs an
 * event's rule bytes into a block. The part list runs from fitting_parts through fitting_part,
 * which turns a table and a kind into a part id. Race fitting reads that list itself, while a pit
 * stop is handed one: pit_tires lays out the offer and fit_chosen_tires then sets parts from it.
 * Nothing is kept between calls; all changes land in the caller's Equipment, PitTires or
 * ParamBlock.
 */
#include "game/sim/fittings.h"

#include "engine/base/bytes.h"
#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "game/sim/gears.h"
#include "game/program/program.h"
#include "game/program/program_tables_forelap.h"
#include "game/sim/record_build.h"
#include "game/sim/record/spec.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace kelv::sim {

namespace {

constexpr std::uint32_t kLowKinds = 0x620860;
constexpr std::uint32_t kHighKinds = 0x620870;
constexpr int kLastTireKind = 12;

// A part id holds its table in the upper 32 bits and its row in the lower 32, so
// 0x0000001900000007 is row 7 of table 25. The unsigned cast keeps a negative id from smearing its
// sign into the shift.
unsigned table_of(std::int64_t id) { return static_cast<unsigned>(static_cast<std::uint64_t>(id) >> 32); }
std::uint32_t row_of(std::int64_t id) { return static_cast<std::uint32_t>(id); }

// The course's own kind for both axles (11 on kind 2, 12 on kind 3), or none.
std::optional<int> course_tire(int course_kind) {
    if (course_kind == 2) return 11;
    if (course_kind == 3) return 12;
    return std::nullopt;
}

// Sets the part of that kind at `where` when the record offers one other than the fitted one.
bool fit_kind(std::span<const FittingPart> list, Equipment& equipment, unsigned table, std::uint32_t where, int kind) {
    // The cast turns a negative kind into a huge number, so one compare refuses both -1 and 13.
    if (static_cast<unsigned>(kind) > kLastTireKind) return false;
    const std::int64_t id = fitting_part(list, table, static_cast<std::uint8_t>(kind));
    // False also covers a part that is already fitted, so callers can read true as "the equipment
    // changed".
    if (id == kNoPart || id == equipment.part(where)) return false;
    equipment.set_part(where, id);
    return true;
}

bool fit_kinds(db::SpecDb& db, const FileRead& read, Equipment& equipment, int front, int rear) {
    const auto list = fitting_parts(read, db, equipment.part(place::car));
    // Both axles are tried before the results are joined; calling fit_kind inside the || would
    // skip the rear whenever the front was set.
    const bool front_set = fit_kind(list, equipment, kFrontTireTable, place::front_tire, front);
    const bool rear_set = fit_kind(list, equipment, kRearTireTable, place::rear_tire, rear);
    return front_set || rear_set;
}

void fill_axle(const Program& program, std::span<const FittingPart> list, unsigned table, std::uint8_t kind,
               std::uint8_t& low, std::uint8_t& high, std::array<std::int64_t, 5>& slots) {
    low = program.b(kLowKinds + kind);
    high = program.b(kHighKinds + kind);
    // The counter is wider than a byte, so a high of 255 still ends the loop. With low 3 and high
    // 5, slots 0 to 2 take kinds 3 to 5 and the other two keep their initial kNoPart; a high below
    // low fills nothing.
    for (unsigned j = low; j <= high && j - low <= 4; ++j)
        slots[j - low] = fitting_part(list, table, static_cast<std::uint8_t>(j));
}

// Uses the same bounds as the loop in fill_axle, so a kind that passes gives a slot index kind -
// low of 0 to 4.
bool on_offer(int kind, std::uint8_t low, std::uint8_t high) { return kind >= low && kind <= high && kind - low <= 4; }

} // namespace

std::vector<FittingPart> parse_fitting_parts(std::span<const std::uint8_t> file) {
    std::vector<FittingPart> out;
    const torv::ByteView view(file);
    if (!view.has(0, 8)) return out;
    const std::uint64_t count = view.u64(0);
    // Entries the file holds: 24 + 16k must not exceed its size.
    const std::uint64_t held = (file.size() - 8) / 16;
    // A 40-byte file holds (40 - 8) / 16 = 2 entries, so a count of 1000 is cut to 2 and the reads
    // below stay inside the file.
    const std::uint64_t n = std::min(count, held);
    out.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t k = 0; k < n; ++k) out.push_back({view.i64(8 + 16 * k), view.u8(16 + 16 * k)});
    return out;
}

std::vector<FittingPart> fitting_parts(const FileRead& read, const db::SpecDb& db, std::int64_t car) {
    if (car == kNoPart || !read) return {};
    const auto code = static_cast<std::uint64_t>(car);
    // The mod car's own record comes first; the folder is read only when the database has none for
    // this id.
    std::optional<std::vector<std::uint8_t>> file = db.mod_car_file(code);
    if (!file) {
        char name[32];
        std::snprintf(name, sizeof name, "CARS/%016" PRIX64, code);
        // The folder and name are joined with nothing between them, so the folder string has to
        // bring its own separator.
        file = read(db.folder() + name);
    }
    if (!file) return {};
    return parse_fitting_parts(*file);
}

std::int64_t fitting_part(std::span<const FittingPart> list, unsigned table, std::uint8_t kind) {
    for (const FittingPart& p : list) {
        const unsigned t = table_of(p.part);
        if (t == table && p.kind == kind) return p.part;
        // Stopping here relies on the record's ascending table order; in an unsorted list, later
        // entries of the wanted table would be missed.
        if (t > table) break;
    }
    return kNoPart;
}

std::uint8_t tire_kind(db::SpecDb& db, const Equipment& equipment, int rear) {
    const std::int64_t id = equipment.part(rear == 0 ? place::front_tire : place::rear_tire);
    if (id == kNoPart) return kNoTireKind;
    // The kind sits at a different offset in each table, so the axle picks both the part and the
    // byte.
    const std::size_t at = rear == 0 ? 58 : 56;
    const auto row = db::part_row(db, table_of(id), row_of(id));
    return row.size() > at ? row[at] : 0;
}

// A kind inside the range can still answer kNoPart, when the car's record has no such part for
// that slot.
std::int64_t PitTires::part(int axle, int kind) const {
    if (axle == 0 && on_offer(kind, front_low, front_high)) return front[static_cast<std::size_t>(kind - front_low)];
    if (axle == 1 && on_offer(kind, rear_low, rear_high)) return rear[static_cast<std::size_t>(kind - rear_low)];
    return kNoPart;
}

PitTires pit_tires(db::SpecDb& db, const Program& program, const Equipment& equipment,
                   std::span<const FittingPart> list) {
    PitTires pit;
    // The fitted kind has to be known before fill_axle runs, because it is the index that selects
    // the low and high bytes.
    pit.front_kind = tire_kind(db, equipment, 0);
    fill_axle(program, list, kFrontTireTable, pit.front_kind, pit.front_low, pit.front_high, pit.front);
    pit.rear_kind = tire_kind(db, equipment, 1);
    fill_axle(program, list, kRearTireTable, pit.rear_kind, pit.rear_low, pit.rear_high, pit.rear);
    return pit;
}

// Each axle is handled alone, so one can succeed while the other is refused. The kind in `pit`
// follows the new part, but the low and high bounds stay those of the kinds fitted when pit_tires
// ran. Results 1, 2 and 3 suit the `choice` of change_tire_records; 0 means nothing was fitted
// here but all records there.
unsigned fit_chosen_tires(Equipment& equipment, PitTires& pit, std::uint8_t front, std::uint8_t rear) {
    unsigned bits = 0;
    if (front != kNoTireKind && on_offer(front, pit.front_low, pit.front_high)) {
        const std::int64_t id = pit.front[front - pit.front_low];
        if (id != kNoPart) {
            equipment.set_part(place::front_tire, id);
            pit.front_kind = front;
            bits |= 1;
        }
    }
    if (rear != kNoTireKind && on_offer(rear, pit.rear_low, pit.rear_high)) {
        const std::int64_t id = pit.rear[rear - pit.rear_low];
        if (id != kNoPart) {
            equipment.set_part(place::rear_tire, id);
            pit.rear_kind = rear;
            bits |= 2;
        }
    }
    return bits;
}

void change_tire_records(db::SpecDb& db, const Program& program, const Equipment& equipment, int course_kind,
                         ParamBlock& block, unsigned choice, Spec* out) {
    // The whole Spec is built even for one axle, since the tyre records are converted from it; it
    // is local, and the caller gets a copy only on request.
    Spec spec{};
    build_spec(db, program, equipment, course_kind, spec);
    convert_tire_records(spec, program, block, choice);
    if (out) *out = spec;
}

bool fit_race_tires(db::SpecDb& db, const FileRead& read, Equipment& equipment, int course_kind, int kind) {
    if (const auto own = course_tire(course_kind)) {
        // With both axles already on the course's kind, this answers without reading the part
        // record.
        if (kind < 0 && *own == tire_kind(db, equipment, 0) && *own == tire_kind(db, equipment, 1)) return false;
        return fit_kinds(db, read, equipment, *own, *own);
    }
    // Asking for the fitted kinds changes nothing.
    if (kind < 0) return false;
    return fit_kinds(db, read, equipment, kind, kind);
}

bool fit_race_tires(db::SpecDb& db, const FileRead& read, Equipment& equipment, int course_kind, int front, int rear) {
    if (const auto own = course_tire(course_kind)) front = rear = *own;
    // Both axles must match to stop here. If only one differs, fit_kinds still visits both, and
    // the matching axle may move to the first listed part of its kind.
    if (front == tire_kind(db, equipment, 0) && rear == tire_kind(db, equipment, 1)) return false;
    return fit_kinds(db, read, equipment, front, rear);
}

QuickTuneGears quick_tune_gears(db::SpecDb& db, const Equipment& equipment) {
    const std::int64_t id = equipment.part(place::gear);
    if (id == kNoPart) return {};
    const auto row = db::part_row(db, table_of(id), row_of(id));
    // The length test comes first because bytes 37 to 39 are read from the row.
    if (row.size() < 40 || row[37] == 0) return {};
    return {equipment.u8(place::gear_slider), row[38], row[39]};
}

bool apply_quick_tune(db::SpecDb& db, const Program& program, const FileRead& read, Equipment& equipment,
                      const QuickTune& tune, int course_kind) {
    // Only the low byte counts and the sum wraps: -10 is byte 246, and 246 + 100 = 346 is stored
    // as 90.
    equipment.set_u8(place::power_level, static_cast<std::uint8_t>(static_cast<std::uint8_t>(tune.power) + 100));
    equipment.set_u8(place::weight_level, static_cast<std::uint8_t>(static_cast<std::uint8_t>(tune.weight) + 100));
    equipment.set_u8(place::front_tire_kind, static_cast<std::uint8_t>(tune.front_tire));
    equipment.set_u8(place::rear_tire_kind, static_cast<std::uint8_t>(tune.rear_tire));
    // A low byte of 0 leaves the slider and the gears as they were. Otherwise the slider is stored
    // first, because computed_gears can get it only through the equipment.
    if (const auto speed = static_cast<std::uint8_t>(tune.gear_max_speed); speed != 0) {
        equipment.set_u8(place::gear_slider, speed);
        computed_gears(db, program, equipment);
    }
    equipment.set_u8(357, 0);
    // The kinds are read back as bytes, so -1 arrives as 255 and fits nothing on an ordinary
    // course, instead of meaning "keep the fitted ones". A course's own kind still overrides them,
    // while the stored kind bytes keep what was asked.
    return fit_race_tires(db, read, equipment, course_kind, equipment.u8(place::front_tire_kind),
                          equipment.u8(place::rear_tire_kind));
}

RaceRules race_rules(std::span<const std::uint8_t> event, const Program& program) {
    RaceRules r;
    // 140 is one past the highest event byte read below, 139.
    if (event.size() < 140) return r;
    auto& b = r.bytes;
    b[0] = event[117];
    b[1] = event[139];
    b[2] = event[138];
    b[3] = event[136];
    if (program.full_game) {
        b[6] = 50;
        return r;
    }
    if (!ForelapProgram::locate(program).recognized) return r;
    b[6] = 50;
    b[8] = event[66];
    b[14] = event[20];
    b[15] = event[21];
    // Lesson 0 and numbers past the table skip the lesson bytes; lesson 1 is entry 0.
    if (const unsigned lesson = event[114]; lesson >= 1 && lesson <= kForelapLessons) {
        const ForelapLessonRules& rule = forelap_lesson_rules()[lesson - 1];
        b[4] = rule.first;
        b[7] = rule.second;
        std::copy(rule.group.begin(), rule.group.end(), b.begin() + 9);
        // Each value is stored low byte first, so 0x1234 in values[0] gives b[16] = 0x34 and b[17]
        // = 0x12.
        for (std::size_t i = 0; i < 4; ++i) {
            b[16 + 2 * i] = static_cast<std::uint8_t>(rule.values[i]);
            b[17 + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(rule.values[i]) >> 8);
        }
        b[24] = static_cast<std::uint8_t>(rule.last);
        b[25] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(rule.last) >> 8);
    }
    // This runs after the lesson copy so that nonzero lesson bytes stand. With no lesson all five
    // bytes are still 0 and all take event byte 66.
    for (std::size_t i = 9; i <= 13; ++i)
        if (b[i] == 0) b[i] = event[66];
    return r;
}

} // namespace kelv::sim
