/*
 * Turns a race description and one entry per car into starting images, byte records that hold a
 * header and the car's state. start_cars runs start_car for each entry, then loads the images back
 * to settle what depends on the whole field: flying-start lines, order and ranks. Inside start_car
 * the order of steps matters, since later ones read earlier results: spec, converted parameters,
 * driver settings, position, sector and lap, AI line, speed. start_kind chooses how a car starts,
 * and its state number steers the placing, lap and hold branches. A function installed with
 * set_start_cars replaces the whole of start_cars.
 */
#include "engine/third_game_exact/race_start.h"

#include "engine/base/ee_constants.h"
#include "engine/base/bytes.h"
#include "engine/base/ee_math.h"
#include "engine/course/ai_course.h"
#include "engine/course/exact_course.h"
#include "engine/sim/exact/program_data.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/autopilot.h"
#include "engine/third_game_exact/car_start.h"
#include "engine/third_game_exact/convert_params.h"
#include "engine/third_game_exact/corner_speed.h"
#include "engine/third_game_exact/driver_input.h"
#include "engine/third_game_exact/exact_spec.h"
#include "engine/third_game_exact/flow_queries.h"
#include "engine/third_game_exact/lap_times.h"
#include "engine/third_game_exact/pit_lane.h"
#include "engine/third_game_exact/race_field.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_exact/race_tick.h"
#include "engine/third_game_exact/ranking.h"
#include "engine/third_game_exact/start_placement.h"
#include "engine/third_game_physics/hybrid_store.h"
#include "engine/third_game_physics/stop_hold.h"
#include "engine/third_game_physics/wheel_spin.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace torv::sim::exact {

using ee::constants::kHalf;
using ee::constants::kHundred;
using ee::constants::kHundredth;
using ee::constants::kOne;

namespace {

using ee::add;
using ee::div;
using ee::from_int;
using ee::is_zero;
using ee::mul;
using ee::sub;
using PTable = ProgramData::Table;

// Null means start_cars does the work itself. Being atomic, it can be swapped while another thread
// begins a start, which then sees either the old or the new function.
std::atomic<StartCars> g_placer{nullptr};

constexpr F kThreePointSix{0x40666666u};

// The constants that differ by the soft_doubles rule.
struct Soft {
    F pi, kmh, tenth, degree;
};
// Each late value is one unit lower in its last binary place. kmh is 1/3.6, turning km/h into m/s,
// and degree is pi/180, so the choice reaches the low bits of headings, speeds and steering rates.
Soft soft(const Behaviour& b) {
    const bool late = static_cast<int>(b.follows(Rule::soft_doubles)) > 5;
    return late ? Soft{F{0x40490FDAu}, F{0x3E8E38E3u}, F{0x3DCCCCCCu}, F{0x3C8EFA34u}}
                : Soft{F{0x40490FDBu}, F{0x3E8E38E4u}, F{0x3DCCCCCDu}, F{0x3C8EFA35u}};
}

int rule(const Behaviour& b, Rule r) { return static_cast<int>(b.follows(r)); }

bool fifty(const Car& car) { return car.emulation.steps_per_second == 50; }

std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// record_words[1] is stored at 4 and 3784 and is also the base of the word at 3792, where the sum
// wraps in 32 bits.
void put_header(const StartRace& race, const StartEntry& entry, std::span<std::uint8_t> record) {
    put_le32_at(record, 0, race.record_words[0]);
    put_le32_at(record, 4, race.record_words[1]);
    put_le32_at(record, 8, race.record_words[2]);
    put_le32_at(record, 12, entry.record_tag);
    put_le32_at(record, 3784, race.record_words[1]);
    put_le32_at(record, 3788, static_cast<std::uint32_t>(entry.driver_address));
    put_le32_at(record, 3792, race.record_words[1] + static_cast<std::uint32_t>(race.record_offset));
}

// start_car and start_cars both ask this with the same config values, so the two passes agree on
// whether the field is rolling. A zero distance or speed turns the flying start off.
bool flying_start(const StartRace& race, int d, int v) {
    const ProgramData& program = *race.program;
    return race.conductor == Conductor::single_player && rule(program.behaviour, Rule::flying_start) >= 3 &&
           !program.tables[static_cast<std::size_t>(PTable::flying_start_grid)].bytes.empty() && d != 0 && v != 0;
}

// The two bytes form a signed little-endian number: 0x9C then 0xFF gives 0xFF9C, which is -100, a
// hundred metres before the start line.
std::int16_t start_distance(const RaceConfig& config) {
    return static_cast<std::int16_t>(config[58] | config[59] << 8);
}

// How and where a car starts: a state, metres from the start line and km/h.
struct Kind {
    int state = 0;
    std::int64_t distance = 0;
    std::int64_t speed = 0;
};

std::int64_t run_up(const StartRace& race) {
    const bool short_run = race.level == 2;
    const int reach = short_run ? 200 : 350;
    const int back = short_run ? 300 : 400;
    const std::int32_t line = race.ai_course->resolve(6);
    if (line < 0 || line >= kAiCourseLines) return -back - 5;
    const auto& points = race.ai_course->lines[static_cast<std::size_t>(line)];
    const F length = race.course->course_length;
    const F t = sub(length, from_int(back));
    const F lo = from_int(-reach), hi = from_int(reach);
    const auto within = [&](const AiPoint& p) { return p.radius >= lo && p.radius <= hi; };
    for (std::size_t i = points.size(); i-- > 0;) {
        const AiPoint& p = points[i];
        // The first point's predecessor is the last one, because the line is a closed lap.
        const AiPoint& before = points[i == 0 ? points.size() - 1 : i - 1];
        if (p.flags[0] != 0 && within(p) && (before.flags[0] == 0 || !within(before)) && p.distance <= t)
            return static_cast<std::int64_t>(ee::to_int(sub(p.distance, length))) - 5;
    }
    return static_cast<std::int64_t>(ee::to_int(from_int(-back))) - 5;
}

Kind start_kind(const StartRace& race, int a) {
    const int v = race.config[0];
    const int d = start_distance(race.config);
    const ProgramData& program = *race.program;
    Kind k;
    switch (race.conductor) {
    case Conductor::single_player:
        if (flying_start(race, d, v)) {
            k.state = 1;
            k.distance = d;
            k.speed = v;
            // Gaps and speed steps add up over the cars ahead in the list, cycling through five
            // entries each, so car 6 adds entries 0 to 4 and then 0 again. start_cars walks the
            // same gap bytes and must stay in step with this.
            for (int i = 0; i < a; ++i) {
                k.distance += program.b(PTable::flying_start_grid, static_cast<std::uint32_t>(8 + i % 5));
                k.speed += program.b(PTable::flying_start_grid, static_cast<std::uint32_t>(16 + i % 5));
            }
        } else if (race.start_type == 3) {
            // Only car 0 gets state 8; the others keep their grid slots, yet all of them move off
            // at 80 km/h.
            k.state = a == 0 ? 8 : 0;
            k.speed = 80;
        } else {
            k.speed = v;
        }
        break;
    case Conductor::time_trial:
    case Conductor::free_run:
        if (d < 0 && v != 0) {
            k = {2, d, v};
        } else {
            // Bytes 25 and 26 of the driver set hold tens of metres and steps of 5 km/h: 30 and 20
            // mean 300 m before the line at 100 km/h. If either is zero the start comes from
            // run_up, and its speed is settled later in start_car.
            const auto set = driver_set(race, 0);
            if (set[25] != 0 && set[26] != 0)
                k = {3, -10 * static_cast<std::int64_t>(set[25]), 5 * static_cast<std::int64_t>(set[26])};
            else
                k = {4, run_up(race), 0};
        }
        break;
    case Conductor::licence:
    case Conductor::licence_pace_car:
        if (d < 0 && v != 0) {
            k = {2, d, v};
            // Each later car is moved forward by the metres covered in `a` seconds at v km/h: at
            // 90 km/h car 1 gains 25 m and car 2 gains 50 m.
            if (race.conductor == Conductor::licence_pace_car && a >= 1)
                k.distance += ee::to_int(div(mul(from_int(a), from_int(v)), kThreePointSix));
        } else {
            k = {d != 0 ? 1 : 0, d, v};
        }
        break;
    case Conductor::battle_split: {
        const std::int64_t g = race.handicap;
        // Leaving here keeps the default kind, a standing start on the grid slot with no speed.
        if ((rule(program.behaviour, Rule::battle_start) == 2 && race.car_count != 2) || g == 0) break;
        k.state = 1;
        k.speed = v;
        // The car that gives the handicap starts at least 20 m before the line and the other at 10
        // m. A handicap of 50 puts car 0 at -10 and the rest at -50; -5 puts car 0 at -20 and the
        // rest at -10.
        if (a == 0)
            k.distance = g >= 1 ? -10 : g >= -20 ? -20 : g;
        else
            k.distance = g <= 0 ? -10 : g <= 19 ? -20 : -g;
        break;
    }
    case Conductor::free_practice:
        if (a == 0) {
            k.state = 6;
        } else {
            std::int64_t s = 200;
            const std::int64_t c = race.car_count;
            if (race.grid_mode == 2 && c > 1) {
                const std::int64_t lap = ee::to_int(race.course->course_length);
                // Shrinks the 200 m spacing when the field would not fit in one lap. With a 4400 m
                // lap and 32 cars, 4000 is below 6200, so the spacing is 4000 / 31 = 129 and the
                // last car stands at -4299, still inside the lap.
                if (lap - 400 < 200 * c - 200) s = std::max<std::int64_t>(1, (lap - 400) / (c - 1));
            }
            k = {5, -(s * a) - 300, 120};
        }
        break;
    default:
        k.speed = v;
        break;
    }
    return k;
}

// Turns the byte settings into the units the driver code works in: percentages become fractions,
// km/h become m/s and degrees become radians. It fills ai.aids, which is separate from the
// car.aids loaded from the image.
void set_driver(Car& car, const std::array<std::uint8_t, 32>& set, const Soft& c) {
    const auto n = [&set](int i) { return from_int(set[static_cast<std::size_t>(i)]); };
    const auto hundredth = [&](int i) { return mul(n(i), kHundredth); };
    Driver& ai = car.ai;
    Aids& aids = ai.aids;
    ai.brake_factor = div(kHundred, n(0));
    ai.speed_scale = hundredth(1);
    // Byte 2 is an offset around 100, so 110 means 10 km/h more. The neutral value is given as an
    // exact zero.
    ai.speed_offset = set[2] == 100 ? F{} : mul(from_int(set[2] - 100), c.kmh);
    ai.yaw_gain = mul(from_int(5 * set[3]), kHundredth);
    ai.sat_throttle = hundredth(4);
    ai.sat_brake = hundredth(5);
    ai.look_speed = div(kOne, mul(from_int(2 * set[6]), c.kmh));
    ai.look_min = n(7);
    ai.look_max = n(8);
    aids.a_gain = hundredth(9);
    aids.a_thr = hundredth(10);
    aids.tcs_lat_a = mul(n(11), c.tenth);
    aids.tcs_lat_b = hundredth(12);
    aids.tcs_gain = mul(n(13), c.tenth);
    ai.front_weight = hundredth(14);
    ai.corner_bonus = mul(n(15), c.kmh);
    ai.steer_rate = mul(from_int(10 * set[16]), c.degree);
    ai.bonus_ticks = 10 * set[17];
    // Zero stands for unset here and gives 80 km/h.
    ai.pit_speed = mul(from_int(set[18] == 0 ? 80 : set[18]), c.kmh);
    // Byte 19 packs four pairs of wheel bits, in the order a, d, c, e from the lowest bit. A value
    // of 0x05 sets the first wheel flag of a and of d.
    const std::uint8_t w = set[19];
    const auto bit = [w](int i) { return static_cast<std::uint8_t>(w >> i & 1u); };
    aids.a_wheels = {bit(0), bit(1)};
    aids.d_wheels = {bit(2), bit(3)};
    aids.c_wheels = {bit(4), bit(5)};
    aids.e_wheels = {bit(6), bit(7)};
    aids.d_gain = hundredth(20);
    aids.c_gain = hundredth(21);
    aids.c_thr = hundredth(22);
    aids.e_gain = hundredth(23);
    // Zero and 100 both give exactly one; multiplying 100 by a rounded hundredth need not.
    aids.tcs_scale = set[24] == 0 || set[24] == 100 ? kOne : hundredth(24);
    // An aid is on only if its pair has a wheel bit set and its gain is not zero. The pair numbers
    // follow the bit order of byte 19, so the gains must be listed in that order too.
    const auto on = [w](int pair, F gain) { return static_cast<std::uint8_t>((w >> (2 * pair) & 3u) != 0 && !is_zero(gain)); };
    aids.on = {on(0, aids.a_gain), on(1, aids.d_gain), on(2, aids.c_gain), on(3, aids.e_gain)};
    ai.throttle_scale = kOne;
}

// The nearest of table 7's candidate lines to the car, line 6 when none is nearer than 100 m.
int nearest_line(const StartRace& race, const Car& car) {
    // The strict comparison below keeps the earlier candidate on a tie. The car must already be
    // posed, since both its position and its distance f3e4 are read.
    F best{0x42C80000u};
    int line = 6;
    for (std::uint32_t j = 0; j < 3; ++j) {
        const auto w = static_cast<std::int32_t>(race.program->w(PTable::initial_lines, 4 * j));
        // A candidate that resolves to a different line is skipped, so only lines the course
        // itself has are measured.
        if (race.ai_course->resolve(w) != w) continue;
        F px, py, pw;
        if (!race.ai_course->evaluate(w, 0, car.f3e4, px, py, pw)) continue;
        const F dx = sub(px, car.pos.x);
        const F dy = sub(py, car.pos.y);
        const F distance = ee::sqrt(add(mul(dx, dx), mul(dy, dy)));
        if (distance < best) {
            best = distance;
            line = w;
        }
    }
    return line;
}

bool geared(const StartRace& race, const StartEntry& entry, const Car& car) {
    const std::uint64_t id = entry.equipment.part[static_cast<std::size_t>(data::TableId::gear)];
    // Byte 16 of the gear record picks a word in gear_kinds, and the size test guards that read.
    // Any kind but 19 counts as geared; otherwise the answer rests on drive layout 7 under the
    // later rules.
    if (const auto record = race.database->record(data::TableId::gear, id))
        if (record->size() >= 17 && race.program->w(PTable::gear_kinds, 4u * (*record)[16]) != 19) return true;
    return rule(car.emulation, Rule::drive_layout) >= 3 && car.p.d.layout == 7;
}

void check_race(const StartRace& race, std::size_t n) {
    if (n < 1 || n > kGridSlots) throw std::runtime_error("race start: a race has 1 to 32 cars");
    if (race.database == nullptr || race.program == nullptr)
        throw std::runtime_error("race start: the race has no car database or no program data");
    if (race.course == nullptr || race.ai_course == nullptr) throw std::runtime_error("race start: the race has no course");
}

} // namespace

std::vector<std::uint8_t> start_car(const StartRace& race, const StartEntry& entry, int index, Car::Later* later) {
    // A car count of zero or less is taken as one, so a single car can be started without a
    // filled-in count.
    check_race(race, std::max(1, race.car_count));
    const ProgramData& program = *race.program;
    const int a = index;
    std::vector<std::uint8_t> record(kImageSize, 0);
    put_header(race, entry, record);

    Car car{};
    car.emulation = program.behaviour;
    const Soft c = soft(program.behaviour);

    const bool solo = race.conductor == Conductor::time_trial || race.conductor == Conductor::licence ||
                      race.conductor == Conductor::free_run || race.conductor == Conductor::machine_test;
    const bool player = (entry.player & 1u) != 0;
    // Control 0 is the player's own car, the only kind that uses the pedal style further down.
    // Outside solo modes, other cars keep 2 and ignore the entry's spec option; a player in drive
    // mode 3 gets 1.
    int control = 2, spec_option = 0, pedal = 0, ghost = 0;
    if (solo) {
        control = player && race.drive_mode != 2 && race.drive_mode != 3 ? 0 : 1;
        spec_option = entry.spec_option;
        pedal = entry.pedal_style;
        ghost = a == 1 ? (race.conductor == Conductor::free_run ? 2 : 1) : 0;
    } else if (player && race.drive_mode == 3) {
        control = 1;
    } else if (player && race.drive_mode != 2) {
        control = 0;
        spec_option = entry.spec_option;
        pedal = entry.pedal_style;
    }

    ExactSpec spec{};
    Equipment equipment = entry.equipment;
    build_spec(*race.database, program, equipment, spec_option, course_category(race.level), false, spec);

    const CourseQuery& course = *race.course;
    const std::size_t own = course.grid_slots.size();
    // A made slot lies past the course's own ones and needs a grid mode. Its base slot wraps
    // round: with 8 own slots, grid slot 10 starts from slot 2. That base position stays in use if
    // the made-slot function returns false below.
    const bool made = race.grid_mode != 0 && entry.grid_slot >= own;
    if (entry.grid_slot >= (made ? 32u : 8u)) throw std::runtime_error("race start: a grid slot outside the grid");
    const auto base = static_cast<std::int32_t>(made && own > 0 ? entry.grid_slot % own : entry.grid_slot);
    const auto s = course.slot(base, race.slot_key);
    // Flipping the top bit negates the slot's third value, as y runs the opposite way here.
    F x{s[0]}, height{s[1]}, y = F{s[2] ^ 0x80000000u};
    // The heading comes from slot 0 for every car, turned by half a circle, so the whole grid
    // faces one way.
    F heading = add(F{course.slot(0, race.slot_key)[3]}, c.pi);
    std::int32_t segment = -1;
    if (made) {
        std::int32_t ms = -1;
        F mx, my, mh, mhd;
        const int slot = static_cast<int>(entry.grid_slot);
        if (race.grid_mode == 1 ? v080_made_grid_slot(race, slot, ms, mx, my, mh, mhd)
                                : made_grid_slot(race, slot, ms, mx, my, mh, mhd)) {
            segment = ms;
            x = mx;
            y = my;
            height = mh;
            heading = mhd;
        }
    }

    Kind kind = start_kind(race, a);

    if ((entry.entry_flag_a & 1u) == 0) {
        const bool ascc = rule(program.behaviour, Rule::ascc) >= 3 &&
                          !program.tables[static_cast<std::size_t>(PTable::stop_zone_switches)].bytes.empty() &&
                          program.b(PTable::stop_zone_switches, 5) != 0;
        // Without entry flag a, this byte is cleared, or under the ascc switch only its low six
        // bits are: 0xC5 becomes 0xC0. It has to happen before convert_params reads the spec.
        spec[265] = ascc ? static_cast<std::uint8_t>(spec[265] & 0xC0u) : 0;
    }
    if ((entry.entry_flag_b & 1u) == 0) spec[272] = 0;

    car.odometer = entry.condition[0];
    car.engine_wear = entry.condition[1];
    car.oil = entry.condition[2];
    car.dirt = entry.condition[3];
    for (std::size_t k = 0; k < 4; ++k) car.x408[k] = entry.condition[4 + k];
    car.odo_carry = F{};
    car.index = static_cast<std::uint8_t>(a);
    car.control = static_cast<std::int8_t>(control);
    car.ghost = static_cast<std::uint8_t>(ghost);
    car.wheel_type = static_cast<std::int8_t>(entry.wheel_type < 5 ? entry.wheel_type : 0);
    car.driver_kind = 0;

    ConvertInputs inputs;
    inputs.program = &program;
    // The image follows the 16-byte header in the record, hence the 16 here and in the copy below.
    inputs.image_address = static_cast<std::uint32_t>(entry.driver_address) + 16u;
    inputs.entry_kind = control;
    std::copy_n(race.config.begin(), 3, inputs.unused.begin());
    inputs.power_limit = race.config[3];
    std::copy_n(race.config.begin() + 4, 4, inputs.front_grip_percent.begin());
    std::copy_n(race.config.begin() + 8, 4, inputs.rear_grip_percent.begin());
    for (std::size_t k = 0; k < 8; ++k) inputs.condition_words[k] = entry.condition[k].bits;
    inputs.physics_globals();
    ParamImage image{};
    convert_params(spec, inputs, image);
    std::copy(image.begin(), image.end(), record.begin() + 16);

    {
        // The parameters are read back from the record through a separate car, so that only p and
        // aids are taken and the odometer, control and other fields set above survive.
        Car loaded{};
        loaded.emulation = car.emulation;
        load_image(loaded, record);
        car.p = loaded.p;
        car.aids = loaded.aids;
    }

    set_driver(car, driver_set(race, car.p.drive_class), c);

    if (control != 0) {
        // The overrides go into a copy from byte 12 on, leaving the race's config as it is for the
        // other cars.
        RaceConfig config = race.config;
        if (entry.driver_overrides_on == 1) std::copy(entry.driver_overrides.begin(), entry.driver_overrides.end(), config.begin() + 12);
        event_overrides(car, config, race.drive_mode, car.p.drive_class);
    }
    car.ai.downforce = div(add(car.p.downforce_coef[0], car.p.downforce_coef[1]), car.p.weight);
    car.pedal_style = static_cast<std::uint8_t>(control == 0 ? pedal : 0);
    car.x535 = 0;

    const auto& stop = race.ai_course->lines[4];
    const auto m = static_cast<std::int64_t>(stop.size());
    int report = 0;
    if (kind.state >= 1 && kind.state <= 5) {
        report = place_on_line(race, kind.distance, segment, x, y, height, heading, 6);
        // A result of zero drops the car back to a standing start on its grid slot, which the
        // branch below then shifts by its body length value.
        if (report == 0) kind.state = 0;
    }
    if (kind.state == 6 || kind.state == 7) {
        // Boxes are handed out from the far end of the stop line: with 20 points car 0 gets 16 and
        // car 1 gets 15. An index outside the line throws before the point is read.
        const std::int64_t box = m - a - 4;
        if (box < 0 || box >= m) throw std::runtime_error("race start: the course's stop line has no pit box for the car");
        const AiPoint& p = stop[static_cast<std::size_t>(box)];
        const F h = p.heading;
        x = sub(p.x, mul(ee::sin(h), kHalf));
        y = add(p.z, mul(ee::cos(h), kHalf));
        height = p.height;
        heading = h;
        segment = p.segment;
    } else if (kind.state == 0 || kind.state == 8) {
        // Moves the car by body_front along its heading, so cars of different length line up on
        // the slot. Cars placed by distance or in a pit box skip this.
        x = add(x, mul(car.p.body_front, ee::sin(heading)));
        y = sub(y, mul(car.p.body_front, ee::cos(heading)));
    }

    pose(car, race, segment, x, y, height, heading);
    // The lagged angles start equal to the posed ones, with zero differences and rates, so this
    // must follow pose.
    car.lag_heading = car.heading;
    car.lag_pitch = car.pitch;
    car.lag_heading_diff = car.lag_pitch_diff = car.lag_heading_rate = car.lag_heading_acc = car.lag_pitch_rate = F{};
    standing_start(car);
    tyres_start(car, race.wear);
    step_length(car);
    car.lap_base = 0;
    car.x493 = 0;

    if (report < 0) {
        car.sector = 0;
        car.laps = 0;
    } else {
        const int count = sector_count(race.conductor, race.config[1], course);
        const auto lines = machine_sectors(program);
        // The car is in the first sector whose end line lies beyond it. With lines at 1500 and
        // 3000, a car at 1000 gets sector 0 and lap 1. One at 4700 finds no line and is in the
        // last sector, so it has still to cross the start line: sector 0, lap 0.
        int sector = count - 1;
        for (int i = 0; i < count - 1; ++i)
            if (sector_line(race.conductor, race.config[1], lines, course, i) > car.f3e4) {
                sector = i;
                break;
            }
        int laps = 1;
        if (kind.state == 6) {
            if (mul(course.course_length, kHalf) < car.f3e4) car.lap_base = 1;
            sector = 0;
            laps = 0;
        } else if (sector == count - 1) {
            sector = 0;
            laps = 0;
        }
        car.sector = static_cast<std::uint8_t>(sector);
        car.laps = static_cast<std::int16_t>(laps);
    }

    car.x530 = 0;
    car.best_lap = kNoTime;
    car.race_hold = 0;
    car.hold = 0;
    car.finished = 0;
    car.x51c = car.x51d = 0;
    std::int64_t box = m == 0 ? 0 : (m - a - 4);
    // Past the first m - 6 cars the boxes are shared, cycling from m - 5 down to 3. With 20 points
    // car 13 gets 3, then car 14 gets 15, the same box as car 1; car 0's box 16 is never reused.
    if (race.grid_mode == 2 && m > 7 && a >= m - 6) box = m - 5 - ((a - m + 6) % (m - 7));
    car.pit_box = static_cast<std::int8_t>(static_cast<std::uint8_t>(box & 255));
    car.rank = static_cast<std::int8_t>(a + 1);
    car.ai.state = 0;
    car.ai.v_cur = car.ai.v_next = car.p.top_speed;

    int line = 7;
    if (kind.state >= 2 && kind.state <= 5)
        line = 6;
    else if (kind.state == 8 || control != 0)
        line = nearest_line(race, car);
    ai_set_line(car, *race.ai_course, race.wear, race.ai_course->resolve(line));
    car.ai.pit_limit = 0;
    car.ai.arc_ticks = 0;
    car.ai.trim = 0;
    car.ai.x99 = 0;
    car.ai.cooldown = 0;
    car.ai.zone = {};
    car.ai.contact = F{};
    ai_gear_hint_clear(car.ai);
    ai_gear_hint(car);

    CoursePlan plan(race.ai_course, race.wear);
    if (kind.state == 6 || kind.state == 7) {
        pit_stop(car, plan);
        // Both hold counts last two seconds, at 50 and at 60 steps a second. The pairs below
        // follow the same scheme: 0.2, 3 and 5 seconds.
        car.hold = fifty(car) ? 100 : 120;
    }
    car.ai_hold = 0;
    if (control == 0 && (kind.state == 2 || kind.state == 3 || kind.state == 4 || kind.state == 8)) {
        drive_on(car, plan);
        if (rule(car.emulation, Rule::run_up_start) != 2) car.shift_lockout = fifty(car) ? 10 : 12;
        if (kind.state == 3)
            car.ai_hold = fifty(car) ? 150 : 180;
        else if (kind.state == 8)
            car.ai_hold = fifty(car) ? 250 : 300;
    }

    // State 4 carries no speed of its own, so it takes v_next as the line and drive_on calls above
    // have left it. Reading it earlier would give the top speed set as a placeholder.
    const F speed = kind.state == 4 ? car.ai.v_next : mul(from_int(clamp32(kind.speed)), c.kmh);
    if (!is_zero(speed)) moving_start(car, speed);

    const int mood = rule(car.emulation, Rule::special1_mood);
    if (mood >= 3 && (car.p.special == 1 || car.p.special == 2)) {
        car.later.special = {};
        if (car.p.special == 1) car.later.special[2] = mood == 6 ? 50 : 60;
    }

    const Hybrid hybrid = hybrid_settings(program);
    if (hybrid_car(car, hybrid)) hybrid_start(car, hybrid);

    car.x16d0 = geared(race, entry, car) ? 1 : 0;
    car.x16d1 = 1;
    car.dist_total = F{};

    save_previous(car);
    wheel_spin(car);
    store_image(car, record);
    // Written again after store_image, so the header has the last say over anything stored at
    // those offsets.
    put_header(race, entry, record);
    if (later != nullptr) *later = car.later;
    return record;
}

StartedCars start_cars(const StartRace& start, std::span<const StartEntry> entries) {
    // A replacement takes the call before any check is made, so it receives the race and entries
    // as the caller gave them.
    if (const StartCars placer = g_placer.load()) return placer(start, entries);
    const std::size_t n = entries.size();
    check_race(start, n);
    StartRace race = start;
    // The count is taken from the entries, whatever the caller put there, because start_kind's
    // spacing and battle rules depend on it.
    race.car_count = static_cast<std::int32_t>(n);
    const bool practice = race.conductor == Conductor::free_practice;
    if (practice) {
        // With at most 32 cars one bit per slot is enough. Slots below n with no repeats must be
        // exactly 0 to n - 1, which the order table below relies on.
        std::uint32_t seen = 0;
        for (const StartEntry& e : entries) {
            const std::uint32_t bit = 1u << (e.grid_slot & 31u);
            if (e.grid_slot >= n || (seen & bit) != 0)
                throw std::runtime_error("race start: free practice's grid slots must be 0 .. cars - 1");
            seen |= bit;
        }
    }

    StartedCars out;
    out.images.resize(n);
    out.laters.assign(n, Car::Later{});
    for (std::size_t i = 0; i < n; ++i) out.images[i] = start_car(race, entries[i], static_cast<int>(i), &out.laters[i]);

    std::vector<Car> cars(n);
    for (std::size_t i = 0; i < n; ++i) {
        cars[i].emulation = race.program->behaviour;
        cars[i].electric = electric_drive(race.database, entries[i].equipment);
        load_image(cars[i], out.images[i]);
    }

    const int d = start_distance(race.config);
    if (flying_start(race, d, race.config[0])) {
        const ProgramData& program = *race.program;
        std::int64_t at = d;
        std::int32_t segment = -1;
        F x, y, height, heading;
        for (std::size_t i = 0; i < n; ++i) {
            const int line = program.b(PTable::flying_start_grid, static_cast<std::uint32_t>(i % 6));
            const int placed = place_on_line(race, at, segment, x, y, height, heading, line);
            if (i == 0 && placed == 0) throw std::runtime_error("race start: the flying start's line is not on the course");
            pose(cars[i], race, segment, x, y, height, heading);
            ai_request_line(cars[i], *race.ai_course, race.wear, line, true);
            at += program.b(PTable::flying_start_grid, static_cast<std::uint32_t>(8 + i % 5));
        }
    }

    out.order.fill(-1);
    for (std::size_t i = 0; i < n; ++i) {
        // In practice the grid slot decides the starting place: if entry 2 has slot 0, order[0] is
        // 2 and that car's rank is 1. Elsewhere the entries' own order counts.
        const std::size_t place = practice ? entries[i].grid_slot : i;
        out.order[place] = static_cast<std::int32_t>(i);
        cars[i].rank = static_cast<std::int8_t>(place + 1);
    }
    race_ranking(cars, out.order, race.conductor);
    if (practice)
        for (std::size_t i = 0; i < n; ++i) keep_best_lap(cars[i], entries[i].best_lap);
    // The images must be stored again, since poses, lines, ranks and best laps have changed since
    // start_car wrote them.
    for (std::size_t i = 0; i < n; ++i) store_image(cars[i], out.images[i]);
    return out;
}

// Returns the function that was installed before, so a caller can put it back; null brings back
// the built-in start.
StartCars set_start_cars(StartCars placer) { return g_placer.exchange(placer); }

} // namespace torv::sim::exact
