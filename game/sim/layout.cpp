/*
 * Turns three hand-written tables of byte ranges into one list of rows and a per-byte lookup,
 * which together tell where a byte of the vx3 image lies on the vx4 side. `build` joins the
 * tables, writing each wheel quantity out once per wheel; `row_table` keeps that list, and
 * `place_table` spreads it over an array with one entry per image byte. Both are made on first use
 * and kept, and asking for the places makes the rows first. `first_places` then publishes the
 * array's address through an atomic pointer.
 */
#include "game/sim/layout.h"

#include <array>
#include <atomic>
#include <vector>

namespace kelv::sim::layout {

namespace {

// A run of bytes with the same inner layout on both sides: one size serves both offsets, so byte i
// of the run pairs with byte i. Neighbors on one side need separate rows where the other side has
// a gap. The torque curve's speeds (340, 64 bytes, to 320) end at 404 and 384, but its torques go
// from 404 to 416, so one merged row would put them 32 bytes off.
struct RowSpec {
    std::uint32_t vx3_offset;
    std::uint32_t size;
    Kind kind;
    // Counts from the start of the area that `kind` names, so equal numbers under different kinds
    // are different places: 776 is the front suspension block in `params`, but the skid's pitch of
    // wheel 1 in `work_area` (356 + 236 + 184).
    std::uint32_t vx4_offset;
    std::string_view description;
};

// One quantity of each wheel: in the 164-byte records from 4068 (short = false) or the 36-byte
// records from 4724 (short = true), and in the work area's 236-byte records from 356.
struct WheelSpec {
    bool short_record;
    // Relative to the wheel's own record. With `size` added it must stay within 164 bytes, or 36
    // for a short record, or the row runs into the next wheel's record; tread wear (160 + 4) and
    // slip angle (32 + 4) end exactly at those limits.
    std::uint32_t record_offset;
    std::uint32_t size;
    std::uint32_t work_offset;
    std::string_view description;
};

// The first row ends at 4068, where the long wheel records begin; those end at 4724, where the
// short ones start, and the short ones end at 4868. Rows here therefore keep out of 4068 to 4867,
// which `kWheel` fills.
constexpr RowSpec kFirst[] = {
    {3972, 96, Kind::work_area, 260, "position, body axes, the ground under the car and its axes"},
    {5100, 12, Kind::work_area, 1644, "pitch, roll, heading"},
    {5144, 8, Kind::work_area, 1656, "the ground's pitch and roll"},
    {5072, 12, Kind::work_area, 1608, "velocity"},
    {5132, 8, Kind::work_area, 1600, "speed along the body, sideways speed"},
    {5068, 4, Kind::work_area, 1536, "engine speed"},
    {5050, 1, Kind::work_area, 1572, "gear"},
    {4972, 1, Kind::work_area, 1348, "the car's index"},
    {4973, 1, Kind::work_area, 1386, "control source"},
    {4974, 1, Kind::work_area, 1349, "not in the race"},
    {5304, 1, Kind::work_area, 1387, "driver kind"},
    {5305, 1, Kind::work_area, 1461, "flags (bit 4: on the pit lane)"},
    {5093, 1, Kind::work_area, 1350, "pedal style"},
    {5024, 4, Kind::work_area, 1388, "steering command"},
    {5036, 8, Kind::work_area, 1420, "throttle and brake pedals"},
    {5044, 4, Kind::work_area, 1428, "handbrake"},
    {5160, 4, Kind::work_area, 1432, "throttle"},
    {5164, 8, Kind::work_area, 1436, "steering bounds"},
    {5287, 1, Kind::work_area, 1380, "steering, percent"},
    {5286, 1, Kind::work_area, 1381, "full throttle flag"},
    {5288, 4, Kind::work_area, 1352, "time scale"},
    {5156, 4, Kind::work_area, 1360, "1 / step length"},
    {4968, 4, Kind::work_area, 1448, "distance along the course"},
    {4976, 4, Kind::work_area, 1452, "road cell"},
    {5048, 2, Kind::work_area, 1456, "laps"},
    {5099, 1, Kind::work_area, 1458, "lap base"},
    {5221, 1, Kind::work_area, 1459, "rank"},
    {4980, 8, Kind::work_area, 1748, "distance driven and its carry"},
    {4988, 32, Kind::work_area, 1756, "the engine condition's words"},
    {5244, 8, Kind::work_area, 1792, "the view's heading and pitch lags"},
    {4892, 4, Kind::work_area, 1716, "rolling resistance"},
    {5192, 4, Kind::work_area, 1620, "longitudinal acceleration"},
    {5212, 4, Kind::work_area, 1640, "the forces along the body"},
    {5180, 4, Kind::work_area, 1704, "drag"},
    {5196, 4, Kind::work_area, 1624, "lateral acceleration"},
    {5112, 4, Kind::work_area, 1680, "lateral acceleration over the tires' grip"},
    {5116, 4, Kind::work_area, 1676, "yaw acceleration"},
    {5120, 4, Kind::work_area, 1664, "yaw rate"},
    {5124, 8, Kind::work_area, 1668, "pitch and roll rates"},
    {5306, 2, Kind::work_area, 1470, "hold counter"},
    {5216, 1, Kind::work_area, 1472, "the start's hold"},
    {5236, 4, Kind::work_area, 1812, "a wall hit's rumble (the collision step's, falling)"},
    {5051, 1, Kind::work_area, 1574, "clutch state"},
    {5020, 4, Kind::work_area, 1560, "clutch request"},
    {4880, 8, Kind::work_area, 1552, "the clutch's engine and wheel-side speeds"},
    {5140, 2, Kind::work_area, 1534, "engine rpm"},
    {5084, 8, Kind::work_area, 1584, "axle speeds"},
    {5240, 4, Kind::work_area, 1568, "the clutch's torque"},
    {5172, 8, Kind::work_area, 1516, "the engine's full-throttle and friction torques"},
    {5055, 1, Kind::work_area, 1573, "rev limiter"},
    {5052, 2, Kind::work_area, 1576, "the differentials' locks (per wheel group)"},
    {4872, 8, Kind::work_area, 1592, "the axles' drive torques"},
    {5092, 1, Kind::work_area, 1575, "the center clutch locked"},
    {5054, 1, Kind::work_area, 1578, "the gearbox's lock-out"},
    {5094, 2, Kind::work_area, 1582, "the shift's anti-hunt count"},
    {5096, 3, Kind::work_area, 1579, "kick-down level, its timer and count"},
    {4868, 2, Kind::work_area, 1382, "reverse and shift requests"},
    {5060, 4, Kind::work_area, 1524, "turbo load"},
    {5056, 4, Kind::work_area, 1540, "turbo load, last step"},
    {5064, 4, Kind::work_area, 1528, "turbo lags (rpm)"},
    {5222, 2, Kind::work_area, 1532, "turbo pitch (rpm)"},
    {5228, 4, Kind::work_area, 1544, "blow-off"},
    {5232, 4, Kind::work_area, 1548, "intake"},
    {5224, 2, Kind::work_area, 1800, "the engine sound's levels"},
    {5226, 1, Kind::work_area, 1802, "turbo spool"},
    {5227, 1, Kind::work_area, 1803, "blow-off state"},
    {4920, 16, Kind::work_area, 1300, "each wheel's place along its travel at its ground"},
    {4936, 16, Kind::work_area, 1316, "each wheel's force on the body"},
    {4904, 4, Kind::work_area, 1720, "the body's up axis . the ground's"},
    {5184, 8, Kind::work_area, 1708, "downforce, front and rear"},
    {5292, 8, Kind::work_area, 1696, "the slipstream's target and filter"},
    {5200, 4, Kind::work_area, 1628, "heave acceleration"},
    {5217, 1, Kind::work_area, 1465, "the wheels past their bump stop"},
    {3776, 4, Kind::work_area, 1356, "step length"},
    {5800, 8, Kind::work_area, 1736, "speed, highest speed"},
    {5828, 4, Kind::work_area, 1820, "best lap"},
};

// Each entry becomes four rows, so an entry added here adds four to the list. The long and short
// records share one work-area record per wheel, so `work_offset` has to be distinct across both
// sorts.
constexpr WheelSpec kWheel[] = {
    {false, 12, 4, 0, "steer angle"},
    {false, 16, 4, 4, "camber"},
    {false, 4, 4, 140, "ground height"},
    {false, 56, 4, 36, "spin angle"},
    {false, 148, 4, 164, "brake heat"},
    {false, 152, 4, 192, "flap"},
    {false, 156, 4, 196, "flap rate"},
    {false, 76, 8, 40, "hub velocity along and across the car"},
    {false, 120, 4, 48, "slip direction"},
    {false, 124, 4, 96, "slip direction's low-speed fade"},
    {false, 160, 4, 172, "tread wear"},
    {false, 93, 1, 177, "the HUD's wear level"},
    {false, 42, 1, 179, "steps the sliding measures still run off the ground"},
    {false, 48, 4, 180, "the sliding measure (the tread wear's input)"},
    {false, 52, 4, 184, "the skid's pitch"},
    {false, 44, 4, 188, "smoke and dust"},
    {false, 32, 4, 32, "rim speed"},
    {false, 72, 4, 60, "slip gain"},
    {false, 104, 4, 56, "slip ratio"},
    {true, 16, 1, 68, "slip state"},
    {true, 18, 1, 69, "the longitudinal force's sign"},
    {true, 20, 4, 84, "the longitudinal force's fraction (curve C)"},
    {false, 100, 4, 88, "friction circle (curve D)"},
    {true, 4, 8, 124, "the longitudinal force's reaction, driving and braking"},
    {false, 136, 8, 112, "the longitudinal force, driving and braking"},
    {false, 128, 8, 104, "the slip angle's forces: curve A, curve B"},
    {true, 32, 4, 52, "slip angle"},
    {false, 95, 1, 70, "flags (0: loaded, not braked)"},
    {false, 8, 4, 72, "load"},
    {false, 20, 4, 8, "half track"},
    {false, 24, 4, 148, "suspension travel"},
    {false, 36, 3, 137, "surface, ground bytes"},
    {false, 60, 12, 12, "hub offset"},
    {false, 84, 4, 76, "peak force"},
    {false, 88, 4, 80, "wear grip"},
    {false, 144, 4, 100, "brake pressure"},
    {true, 0, 4, 120, "brake torque"},
    {false, 96, 4, 144, "the road's bump"},
    {false, 108, 4, 64, "speed ramp"},
    {false, 28, 4, 152, "travel speed"},
    {false, 112, 8, 156, "spring and damper forces"},
    {true, 12, 4, 132, "net torque"},
};

// These rows come after the wheels' in the joined list. Where a description gives a count in
// brackets, the element width follows from the size: 64 bytes for 16 curve points is 4 bytes each,
// 12 bytes for 6 down-shift speeds is 2 each.
constexpr RowSpec kLast[] = {
    {5308, 52, Kind::work_area, 1976, "ground record"},
    {5360, 52, Kind::work_area, 2028, "ground record"},
    {5412, 52, Kind::work_area, 2080, "ground record"},
    {5464, 52, Kind::work_area, 2132, "ground record"},
    {16, 32, Kind::params, 0, "body box, axle distances, wheelbase, track"},
    {48, 4, Kind::params, 32, "the rear axle's share of the weight"},
    {56, 8, Kind::params, 40, "half tracks"},
    {65, 1, Kind::params, 49, "drive class (the class grip's row)"},
    {68, 24, Kind::params, 52, "load transfers, center of gravity's height, ride heights, mass"},
    {100, 4, Kind::params, 80, "origin offset"},
    {104, 4, Kind::params, 84, "steering lock"},
    {296, 4, Kind::params, 276, "yaw inertia"},
    {300, 4, Kind::params, 280, "1 / yaw inertia"},
    {304, 24, Kind::params, 284, "pitch and roll levers, the pitch's tire term"},
    {704, 8, Kind::params, 768, "a free wheel's extra mass, per axle"},
    {328, 2, Kind::params, 308, "the torque curve's points"},
    {340, 64, Kind::params, 320, "the torque curve's speeds (16)"},
    {404, 64, Kind::params, 416, "the torque curve's torques (16)"},
    {468, 52, Kind::params, 512, "rev limit, idle, friction, turbo, power cap, boost"},
    {520, 48, Kind::params, 564, "layout, gears, the four wheel drive, the differentials, launch and up-shift speeds"},
    {568, 12, Kind::params, 612, "down-shift speeds (6)"},
    {580, 32, Kind::params, 628, "gear ratios (8)"},
    {612, 32, Kind::params, 668, "gear speed factors (8)"},
    {644, 24, Kind::params, 708, "tire radii, their inverses, widths"},
    {676, 28, Kind::params, 740, "shift clutch torque, wheel gains, axle inertias"},
    {3640, 12, Kind::params, 4112, "brake torques, handbrake torque"},
    {3696, 12, Kind::params, 4200, "drag and downforce coefficients"},
    {3592, 4, Kind::params, 4056, "top speed"},
    {712, 68, Kind::params, 776, "front suspension block"},
    {780, 68, Kind::params, 864, "rear suspension block"},
    {288, 8, Kind::params, 268, "the steering's camber ratios"},
    {3596, 8, Kind::params, 4068, "camber"},
    {3604, 8, Kind::params, 4076, "camber gain over travel"},
    {3620, 8, Kind::params, 4092, "swing arms"},
    {3628, 4, Kind::params, 4100, "the steering's camber"},
    {3584, 8, Kind::params, 4048, "the axles' grips"},
    {3612, 8, Kind::params, 4084, "the camber's grip at the camber"},
    {3632, 8, Kind::params, 4104, "toe"},
    {3652, 4, Kind::params, 4124, "the braking distance's least coefficient"},
    {3656, 8, Kind::params, 4132, "the ABS's slope"},
    {3664, 8, Kind::params, 4140, "the braking slip target's scale"},
    {3672, 8, Kind::params, 4148, "the ABS's peak force scale"},
    {3680, 12, Kind::params, 4156, "weight, static loads"},
    {3708, 16, Kind::params, 4232, "the wear's load terms"},
    {3724, 52, Kind::params, 4248, "the car's own aid block"},
    {5568, 20, Kind::work_area, 2236, "last attitude and the ground's"},
    {5588, 128, Kind::work_area, 2256, "last suspension, steer, camber, half track, spin, brake heat, ground values"},
    {5716, 48, Kind::work_area, 2384, "last hub points"},
    {5764, 16, Kind::work_area, 2432, "last flaps"},
    {5780, 4, Kind::work_area, 2448, "last steering view"},
    {5784, 12, Kind::work_area, 2452, "last heading lag, pitch lag, distance along the course"},
    {5516, 52, Kind::work_area, 2184, "the drawn car's body and ground points, the steering view, their last steps' (0x344040)"},
};

// Counts finished builds, not calls. It is atomic because one thread may read it while another is
// building.
std::atomic<int> g_row_builds{0};
std::atomic<int> g_place_builds{0};

// The order of the result is fixed: `kFirst`, then the wheel quantities, then `kLast`. `rows`
// exposes that order, and `place_table` depends on it wherever two rows might claim the same byte.
std::vector<Row> build() {
    std::vector<Row> out;
    // Only reserves space: the tables decide how many rows come out, and a count that is too small
    // costs a reallocation, not a row.
    out.reserve(kRowCount);
    for (const RowSpec& r : kFirst) out.push_back(Row{r.vx3_offset, r.size, r.kind, r.vx4_offset, r.description});
    // The offsets, stride and size are all plain 32-bit numbers, so swapped arguments would still
    // compile. The two wrappers below fix base and stride together for each sort of record.
    const auto wheel_rows = [&out](std::uint32_t base, std::uint32_t stride, std::uint32_t record_offset,
                                   std::uint32_t size, std::uint32_t work_offset, std::string_view text) {
        // The four wheels of a quantity follow each other in the list. For camber (16, 4 bytes, to
        // 4) wheel 2 gives 16 + 4068 + 164 * 2 = 4412 on the vx3 side and 356 + 236 * 2 + 4 = 832
        // in the work area.
        for (std::uint32_t w = 0; w < 4; ++w)
            out.push_back(Row{record_offset + base + stride * w, size, Kind::work_area, 356 + 236 * w + work_offset, text});
    };
    const auto long_rows = [&](std::uint32_t o, std::uint32_t s, std::uint32_t t, std::string_view d) { wheel_rows(4068, 164, o, s, t, d); };
    const auto short_rows = [&](std::uint32_t o, std::uint32_t s, std::uint32_t t, std::string_view d) { wheel_rows(4724, 36, o, s, t, d); };
    for (const WheelSpec& e : kWheel) {
        if (e.short_record) {
            short_rows(e.record_offset, e.size, e.work_offset, e.description);
        } else {
            long_rows(e.record_offset, e.size, e.work_offset, e.description);
        }
    }
    for (const RowSpec& r : kLast) out.push_back(Row{r.vx3_offset, r.size, r.kind, r.vx4_offset, r.description});
    return out;
}

// A function-local static is initialized once even when several threads arrive together; the
// others wait for it. If the build throws, the static stays unbuilt and the next call tries again.
const std::vector<Row>& row_table() {
    static const std::vector<Row> table = [] {
        std::vector<Row> built = build();
        // Comes after `build` has returned, so an attempt that throws is not counted.
        g_row_builds.fetch_add(1);
        return built;
    }();
    return table;
}

using PlaceTable = std::array<Place, kImageSize>;

// Indexed directly by vx3 byte offset, which trades memory for a lookup without a search. Pitch,
// roll and heading (5100, 12 bytes, to 1644) fill entries 5100 to 5111, so byte 5105 leads to
// work-area offset 1649.
const PlaceTable& place_table() {
    static const PlaceTable table = [] {
        // Value-initialized so that bytes no row covers hold a default `Place` instead of garbage;
        // byte 64, between the rows at 56 and 65, is one.
        PlaceTable built{};
        // A later row overwrites an earlier one on a shared byte, so overlapping rows would
        // silently resolve to the last in list order.
        for (const Row& row : row_table()) {
            for (std::uint32_t i = 0; i < row.size; ++i) {
                const std::uint32_t b = row.vx3_offset + i;
                // Keeps the write inside the array. Offsets only rise within a row, so the rest of
                // the row can be dropped at once.
                if (b >= kImageSize) break;
                built[b] = Place{row.kind, row.vx4_offset + i};
            }
        }
        g_place_builds.fetch_add(1);
        return built;
    }();
    return table;
}

} // namespace

// The first call builds the rows but not the places. The span stays valid afterwards because the
// table is constant and never grows.
std::span<const Row> rows() { return row_table(); }

namespace detail {

// Null until `first_places` has run. The constant initializer sets it before any dynamic
// initialization, so code running that early sees null and not an indeterminate pointer.
std::atomic<const Place*> places{nullptr};

// The one-time build runs here, out of the inline fast path of `place`.
const Place* first_places() {
    // Several threads may get here before the pointer is set; they all receive the same table, so
    // storing it more than once does no harm.
    const Place* table = place_table().data();
    // Release order makes the filled entries visible to a thread that loads the pointer with
    // acquire order; a relaxed store would not promise that.
    places.store(table, std::memory_order_release);
    return table;
}

// Reading a count does not trigger a build, so it is 0 until something asks for the table and 1
// from then on.
int row_builds() { return g_row_builds.load(); }
int place_builds() { return g_place_builds.load(); }
} // namespace detail

} // namespace kelv::sim::layout
