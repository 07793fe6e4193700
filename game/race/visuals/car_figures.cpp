/*
 * Turns the spec database's rows for one car into metres, rpm, paint numbers and colours, and
 * scores one player's figure against the rest of the field. read_car_spec finds the part rows,
 * then read_axle runs over them once per axle, guided by a table of byte offsets. Row lengths are
 * checked before reading, so a short or absent row leaves a default in place. The box and paint
 * lookups go through variation_rows instead, and avex_points needs no database.
 */
#include "game/race/visuals/car_figures.h"

#include "engine/base/bytes.h"
#include "game/db/spec_db.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

namespace {

using torv::ByteView;
using Row = std::span<const std::uint8_t>;

// The row of the car's part in one table: its default part, else the smallest label that is
// prefix + car, alone or followed by "_".
Row car_part_row(db::SpecDb& db, const std::string& car, const char* table, const char* prefix) {
    db::Table* rows = db.table(table);
    db::Labels* labels = db.labels(table);
    if (!rows || !labels) return {};
    // A default part wins outright; the label search below runs only when the car has none in this
    // table.
    if (const auto id = db.default_part(car, labels->table_id)) return rows->row(*id);
    const std::string wanted = prefix + car;
    const std::string* kept = nullptr;
    std::uint32_t id = 0;
    for (const auto& [label, row] : labels->entries) {
        // With prefix ch_ and car abc this accepts ch_abc and ch_abc_x but not ch_abcd, which
        // merely starts the same.
        if (!label.starts_with(wanted) || (label.size() > wanted.size() && label[wanted.size()] != '_')) continue;
        // Keeping the smallest label makes the choice independent of the order of the entries.
        if (!kept || label < *kept) {
            kept = &label;
            id = row;
        }
    }
    return kept ? rows->row(id) : Row{};
}

// Lengths are stored in whole millimetres and used in metres: 2500 gives 2.5.
float mm(std::uint32_t value) { return static_cast<float>(value) * 0.001f; }

struct Tyre {
    float width = 0.2f;
    float radius = 0.31f;
    float rim = 0.2f;
    bool found = false;
};

Tyre read_tyre(db::SpecDb& db, const std::string& car, const char* table, const char* prefix, db::Table* sizes) {
    Tyre tyre;
    const ByteView part(car_part_row(db, car, table, prefix));
    if (!sizes || !part.has(0, 4)) return tyre;
    // The first word of the part's row selects the row in the size table.
    const ByteView size(sizes->row(part.u32(0)));
    // A zero width or rim byte counts as no tyre, so the caller keeps the spec's own figures.
    if (!size.has(0, 4) || size.u8(3) == 0 || size.u8(2) == 0) return tyre;
    const std::uint8_t rim = size.u8(2);
    // The width is stored in steps of 5 mm: 41 gives 0.205 m.
    tyre.width = static_cast<float>(size.u8(3)) * 0.005f;
    // The rim byte is a diameter in inches, or in tenths of an inch above 60, and 0.0127 is half
    // an inch in metres: 16 gives 0.2032, and 175 is read as 17.5 and gives about 0.222.
    tyre.rim = (rim <= 60 ? static_cast<float>(rim) : static_cast<float>(rim) * 0.1f) * 0.0127f;
    // The sidewall height is a share of the width in steps of 5 percent: byte 11 with width 0.205
    // adds 0.11275 to the rim's 0.2032, a radius of about 0.316.
    tyre.radius = std::fma(tyre.width * static_cast<float>(size.u8(0)), 0.05f, tyre.rim);
    tyre.found = true;
    return tyre;
}

// The half track from the racing modification's track and offset, else from the chassis's
// track less the tyre's width (which leaves the spec incomplete).
float half_track(const ByteView& modify, std::size_t track_at, std::size_t offset_at, const ByteView& chassis,
                 std::size_t chassis_at, float tyre_width, float fallback, bool& ok) {
    // The offset applies to both wheels, hence the factor 2, and a negative one widens the track:
    // 1500 mm with offset -10 gives (1.5 + 0.02) / 2 = 0.76.
    if (modify.has(0, 21) && modify.u16(track_at) != 0)
        return (mm(modify.u16(track_at)) + (static_cast<float>(modify.i8(offset_at)) * 0.001f) * -2.0f) * 0.5f;
    ok = false;
    // Here 1500 mm with a 0.2 m tyre gives 0.65.
    if (chassis.has(0, 22) && chassis.u16(chassis_at) != 0) return (mm(chassis.u16(chassis_at)) - tyre_width) * 0.5f;
    return fallback;
}

// Where one axle's figures lie: its tyre table, the racing modification's track and offset
// bytes, the chassis's track byte and the suspension's ride height byte; and its members of
// the spec.
struct AxleFields {
    const char* tyre_table;
    const char* tyre_prefix;
    std::size_t track_at, offset_at, chassis_at, ride_at;
    // Member pointers let read_axle fill either axle's fields with the same code.
    float CarSpec::*tyre_width;
    float CarSpec::*rim_radius;
    float CarSpec::*tyre_radius;
    float CarSpec::*half_track;
    float CarSpec::*ride_height;
};

// The offsets must stay within the lengths half_track checks: 21 bytes of the modification row and
// 22 of the chassis row.
constexpr AxleFields kFrontAxle{"FRONTTIRE", "ft_", 2, 19, 18, 4,
                                &CarSpec::front_tyre_width, &CarSpec::front_rim_radius, &CarSpec::front_tyre_radius,
                                &CarSpec::front_half_track, &CarSpec::front_ride_height};
constexpr AxleFields kRearAxle{"REARTIRE", "rt_", 4, 20, 20, 10,
                               &CarSpec::rear_tyre_width, &CarSpec::rear_rim_radius, &CarSpec::rear_tyre_radius,
                               &CarSpec::rear_half_track, &CarSpec::rear_ride_height};

// One axle's tyre, half track and ride height into the spec; a figure not in the tables keeps
// the spec's default and clears ok.
void read_axle(db::SpecDb& db, const std::string& car, db::Table* sizes, const ByteView& modify, const ByteView& chassis,
               const ByteView& suspension, const AxleFields& a, CarSpec& spec, bool& ok) {
    const Tyre tyre = read_tyre(db, car, a.tyre_table, a.tyre_prefix, sizes);
    if (tyre.found) {
        spec.*a.tyre_width = tyre.width;
        spec.*a.rim_radius = tyre.rim;
        spec.*a.tyre_radius = tyre.radius;
    } else {
        ok = false;
    }
    // The spec's current half track goes in as the fallback, so a figure found in neither row
    // leaves it unchanged.
    spec.*a.half_track = half_track(modify, a.track_at, a.offset_at, chassis, a.chassis_at,
                                    tyre.found ? tyre.width : 0.2f, spec.*a.half_track, ok);
    if (suspension.has(0, a.ride_at + 2) && suspension.u16(a.ride_at) != 0)
        spec.*a.ride_height = mm(suspension.u16(a.ride_at));
    else
        ok = false;
}

// The rows of the car's variation group, in table order.
std::vector<Row> variation_rows(db::SpecDb& db, const std::string& car) {
    std::vector<Row> out;
    db::Labels* labels = db.labels("GENERIC_CAR");
    db::Table* cars = db.table("CAR_VARIATION_american");
    db::Table* variations = db.table("VARIATIONamerican");
    if (!labels || !cars || !variations) return out;
    const auto id = labels->id(car);
    if (!id) return out;
    const ByteView car_row(cars->row(*id));
    if (!car_row.has(0, 4)) return out;
    std::size_t first = 0;
    // The car's row holds the key of its group; rows gives the number of matches and sets first to
    // where they start.
    const std::size_t count = variations->rows(car_row.u32(0), first);
    for (std::size_t k = 0; k < count; ++k) out.push_back(variations->at(first + k));
    return out;
}

} // namespace

CarSpec read_car_spec(db::SpecDb& db, const std::string& car) {
    CarSpec spec;
    const ByteView chassis(car_part_row(db, car, "CHASSIS", "ch_"));
    const ByteView modify(car_part_row(db, car, "RACINGMODIFY", "rm_"));
    const ByteView suspension(car_part_row(db, car, "SUSPENSION", "su_"));
    const ByteView engine(car_part_row(db, car, "ENGINE", "en_"));
    db::Table* sizes = db.table("TIRESIZE");
    // From here on ok can only be cleared, so the flag ends true only if both axles were read
    // completely.
    bool ok = chassis.size() > 25 && sizes;

    // A missing wheelbase keeps the default without clearing ok; the engine figures below are
    // treated the same way.
    if (chassis.has(0, 6) && chassis.u16(4) != 0) spec.wheelbase = mm(chassis.u16(4));

    read_axle(db, car, sizes, modify, chassis, suspension, kFrontAxle, spec, ok);
    read_axle(db, car, sizes, modify, chassis, suspension, kRearAxle, spec, ok);

    if (engine.has(0, 110) && engine.u8(109) != 0) {
        // Engine speeds are stored in hundreds: 65 gives 6500 rpm. A high byte that is 0 or below
        // the low one gives low + 500, here 7000.
        spec.rpm_low = static_cast<float>(engine.u8(109) * 100);
        spec.rpm_high = engine.u8(81) != 0 ? static_cast<float>(engine.u8(81) * 100) : spec.rpm_low + 500;
        if (spec.rpm_high < spec.rpm_low) spec.rpm_high = spec.rpm_low + 500;
    }
    spec.flag = ok;
    return spec;
}

CarBox car_box(db::SpecDb& db, const std::string& car) {
    CarBox box;
    const std::vector<Row> rows = variation_rows(db, car);
    // Only the group's first row is used, and it must reach byte 31, the last of the four floats
    // that start at byte 16.
    if (rows.empty() || rows.front().size() <= 31) return box;
    const ByteView row(rows.front());
    for (std::size_t k = 0; k < 4; ++k) box.figures[k] = row.f32(16 + 4 * k) * 0.001f;
    box.found = true;
    return box;
}

std::vector<std::int32_t> car_paints(db::SpecDb& db, const std::string& car) {
    std::vector<std::int32_t> paints;
    for (const Row r : variation_rows(db, car)) {
        const ByteView row(r);
        // Paint numbers are stored plus one, with 0 for none, so a stored 1 comes out as paint 0.
        if (row.size() > 7 && row.u32(4) != 0) paints.push_back(static_cast<std::int32_t>(row.u32(4) - 1));
    }
    std::sort(paints.begin(), paints.end());
    return paints;
}

std::array<std::uint32_t, 4> paint_chip(db::SpecDb& db, const std::string& car, std::uint32_t paint) {
    std::array<std::uint32_t, 4> chip{};
    bool short_found = false;
    for (const Row r : variation_rows(db, car)) {
        const ByteView row(r);
        if (row.size() < 39 || row.u32(4) != paint + 1) continue;
        if (row.size() >= 52) {
            for (std::size_t k = 0; k < 4; ++k) chip[k] = row.u32(36 + 4 * k);
            // When bit 24 is clear the whole top byte is replaced by 1: 0x80112233 becomes
            // 0x01112233. When it is set the word stays as it is.
            if ((chip[0] & 0x1000000u) == 0) chip[0] = (chip[0] & 0xFFFFFFu) | 0x1000000u;
        } else if (!short_found) {
            short_found = true;
            // A shorter row has only three colour bytes, packed lowest first: 11, 22, 33 in hex
            // give 0x01332211. The other three words stay 0.
            chip = {row.u8(36) | std::uint32_t{row.u8(37)} << 8 | std::uint32_t{row.u8(38)} << 16 | 0x1000000u, 0, 0, 0};
        }
    }
    return chip;
}

RailCar rail_car(const CarSpec& spec) {
    RailCar car;
    car.wheelbase = spec.wheelbase;
    car.front_half_track = spec.front_half_track;
    car.rear_half_track = spec.rear_half_track;
    car.front_tyre_radius = spec.front_tyre_radius;
    car.rear_tyre_radius = spec.rear_tyre_radius;
    // Speed, acceleration and gear count are the same for every car; the rest comes from the spec,
    // including any defaults left in it.
    car.speed = 70.0f;
    car.acceleration = 6.0f;
    car.rpm_limit = spec.rpm_high;
    car.gears = 5;
    return car;
}

// Scores a player by how far their figure lies below the mean of the others plus a margin, so a
// lower figure earns more. The arithmetic stays in the ee types throughout, and the order of
// operations affects the rounding.
std::uint32_t avex_points(std::span<const torv::ee::F> figures, std::size_t player, bool fixed, bool wide) {
    using namespace torv::ee;
    // At least two figures are needed, which also keeps the divisor below from being 0.
    if (figures.size() < 2 || player >= figures.size()) return 0;
    if (fixed) return 250;
    F sum = 0u;
    for (std::size_t k = 0; k < figures.size(); ++k)
        if (k != player) sum = add(sum, figures[k]);
    // At most the span's size, far below 2^31 for any list a race passes.
    const F others = from_int(static_cast<std::int32_t>(std::min<std::size_t>(figures.size() - 1, INT32_MAX)));
    const F mean = div(sum, others);
    const F margin = wide ? F{kAvexWideMargin} : F{kAvexNarrowMargin};
    const F g = add(add(mean, margin), -figures[player]);
    F h;
    // Both branches give h = 1 at g = 0, which is 10 points. Above that h rises steeply: g = 0.05
    // gives 10, or 100 points, and from about 0.1 the cap of 200 holds. Below 0 it falls slowly,
    // reaching 0 near g = -0.1, where kAvexLeast takes over.
    if (!(g < F{0u})) {
        h = mul(g, from_int(200));
        if (h < from_int(1)) h = from_int(1);
    } else {
        h = add(mul(g, from_int(10)), from_int(1));
        if (h < F{0u}) h = 0u;
        if ((h.bits & 0x7FFFFFFCu) < kAvexLeast) h = kAvexLeast;
    }
    F j = mul(h, from_int(10));
    if (j > from_int(200)) j = from_int(200);
    // 0x3F000000 is the bit pattern of 0.5, added before the conversion to an integer. With j
    // capped at 200 the mask cuts nothing off.
    return static_cast<std::uint32_t>(to_int(add(j, 0x3F000000u))) & 0xFFu;
}

} // namespace kelv::race
