/*
 * Turns an event's row and a course's data into car starts: a place on a racing line, a grid
 * place, or a start speed with a line to follow. StartCourse keeps one StartRace, which set_race
 * rewrites and add_lines extends with racing lines; the free functions only read it. plan_start
 * makes a plan, put_start writes it into the session entry, and planned_crossings and planned_back
 * derive the counts from it. Lines must be present before plan_start runs, or a racing-line kind
 * falls back to kind 0. Placement uses console floats, so host arithmetic could give other
 * results.
 */
#include "game/race/flow/start_planner.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/course/ai_data.h"
#include "game/sim/ai/course_lines.h"
#include "game/sim/ai/tables.h"
#include "game/program/program.h"
#include "game/sim/ground/road_ground.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelv::race {

namespace {

using torv::ee::F;

using torv::ee::constants::kHalf;
using torv::ee::constants::kTwenty;
constexpr F kPi{0x40490FDBu};
constexpr F kKmhPerMs{0x40666666u};   // 3.6
constexpr F kMphPerKmh{0x3F1F136Au};  // 0.6213899850845337
using torv::ee::constants::kTen;
constexpr F kTenth{0x3DCCCCCDu};      // 0.1
constexpr F kTopShown{0x4479F99Au};   // 999.9000244140625
constexpr F kBelowTop{0x4479F999u};   // 999.8999633789062
constexpr char kNoDigit = 0x7F;

std::uint32_t program_word(const sim::Program& program, std::uint32_t address) {
    return std::uint32_t{program.b(address)} | std::uint32_t{program.b(address + 1)} << 8 |
           std::uint32_t{program.b(address + 2)} << 16 | std::uint32_t{program.b(address + 3)} << 24;
}

float program_float(const sim::Program& program, std::uint32_t address) {
    return std::bit_cast<float>(program_word(program, address));
}

std::vector<float> marks_of(std::span<const std::uint8_t> road) {
    std::vector<float> marks;
    for (std::uint32_t v : road_list(road, 0)) marks.push_back(std::bit_cast<float>(v));
    return marks;
}

// True where the line's mode at a distance is 0; it keeps the race's shared lines alive.
sim::Follow free_predicate(const StartRace& race, int line) {
    // Shared ownership is captured only when it covers the very lines in use. Otherwise the raw
    // pointer is captured, and whoever set race.lines must keep them alive as long as the
    // predicate.
    if (race.shared_lines && race.shared_lines.get() == race.lines)
        return [lines = race.shared_lines, line](F s) { return lines->mode_at(line, s) == 0; };
    const sim::ai::CourseLines* lines = race.lines;
    return [lines, line](F s) { return lines->mode_at(line, s) == 0; };
}

// Both ends count as inside. A lap of 0 admits nothing, since x would have to be at least 1 and at
// most -1.
bool in_lap(float x, float lap) { return x >= 1 && x <= lap - 1; }

} // namespace

StartCourse::StartCourse(std::shared_ptr<const course::Runway> runway, std::span<const std::uint8_t> road,
                         std::int32_t course_form)
    : StartCourse(std::move(runway), road_sections(road), marks_of(road), course_form) {}

// race_ borrows the pointer that runway_ owns, and set_race points race_.section into sections_.
// Neither member changes after construction, so both pointers hold while this object lives.
StartCourse::StartCourse(std::shared_ptr<const course::Runway> runway, std::vector<RoadSection> sections,
                         std::vector<float> road_marks, std::int32_t course_form)
    : runway_(std::move(runway)), sections_(std::move(sections)), road_marks_(std::move(road_marks)) {
    race_.runway = runway_.get();
    race_.course_form = course_form;
}

StartCourse::~StartCourse() = default;

// Rebinds the one race_, so a reference from an earlier call sees the new event too. Runway,
// course form and racing lines are kept; everything else is replaced.
StartRace& StartCourse::set_race(Conductor conductor, std::span<const std::uint8_t> row, std::int64_t section_index) {
    // A runway with a non-null road is run as an ordinary race whatever conductor was asked for.
    // It gets no section and no marks, with start metres 0 and line point -1.
    const bool converted = runway_ && runway_->road != nullptr;
    race_.conductor = converted ? kConductorRace : conductor;
    race_.row_start = RowStart::from_row(row);
    race_.section = nullptr;
    if (section_index >= 0 && race_.conductor != kConductorRace &&
        static_cast<std::uint64_t>(section_index) < sections_.size())
        race_.section = &sections_[static_cast<std::size_t>(section_index)];
    race_.section_metres = 0;
    race_.line_point = -1;
    race_.marks.clear();
    if (!converted) {
        const float lap = start_lap_length(race_);
        const float start = race_.section ? race_.section->first : runway_ ? runway_->start_distance : 0.0f;
        const float line = race_.section ? race_.section->second : runway_ ? runway_->line_distance : 0.0f;
        race_.section_metres = start;
        if (in_lap(line, lap)) race_.line_point = line;
        // With a section the marks stay empty, which also switches off the last-mark limit in
        // start_line_distance.
        if (!race_.section) race_.marks = road_marks_;
    }
    return race_;
}

// Tells whether add_lines is worth calling, by asking car_start with a section start of 0.
// set_race must come first: the default conductor is the ordinary race, which gives false.
bool StartCourse::may_need_lines(std::size_t cars) const {
    if (race_.conductor == kConductorRace || cars == 0) return false;
    for (std::size_t i = 0; i < cars; ++i) {
        const CarStart s = car_start(race_.row_start, race_.conductor, i, 0);
        if ((s.kind >= 1 && s.kind <= 5) || s.speed >= 1) return true;
        if (i >= kStartSlots) break; // every later car starts as this one
    }
    return false;
}

// Builds the lines once; a later call, or one without a runway, changes nothing. set_race keeps
// them for the next event.
void StartCourse::add_lines(const course::AiData& data, const sim::ai::Tables& tables) {
    if (lines_ || !runway_) return;
    // The lines refer to their ground: both live in one block that the predicates share.
    struct LineSet {
        std::shared_ptr<const sim::RoadGround> ground;
        sim::ai::CourseLines lines;
    };
    auto set = std::make_shared<LineSet>();
    set->ground = std::make_shared<const sim::RoadGround>(runway_);
    set->lines = sim::ai::CourseLines(data, set->ground.get(), start_lap_length(race_), tables);
    ground_ = set->ground;
    // An aliasing pointer: it points at the lines but owns the whole block, so the ground they
    // reach by raw pointer cannot go before them.
    lines_ = std::shared_ptr<const sim::ai::CourseLines>(set, &set->lines);
    race_.lines = lines_.get();
    race_.shared_lines = lines_;
}

// For 4 cars with player 1 the slots are 0, 3, 1, 2: next advances only for the other cars, so no
// slot is used twice.
std::vector<std::int32_t> grid_places(std::size_t cars, std::size_t player) {
    std::vector<std::int32_t> slots(cars);
    std::int32_t next = 0;
    for (std::size_t i = 0; i < cars; ++i) {
        if (i == player) slots[i] = static_cast<std::int32_t>(cars - 1);
        else slots[i] = next++;
    }
    return slots;
}

bool row_start(std::span<const std::uint8_t> row, StartType& type, std::int32_t& hold_seconds) {
    if (row.size() <= 65) return false;
    type = row[64] >= 1 && row[64] <= 3 ? static_cast<StartType>(row[64]) : StartType::kStandingTimed;
    hold_seconds = row[65];
    return true;
}

float start_lap_length(const StartRace& race) { return race.runway ? course::course_length(*race.runway) : 0.0f; }

F start_line_distance(const StartRace& race, std::int32_t distance) {
    const float lap = start_lap_length(race);
    std::int32_t d = distance;
    // A lap below 1, too large for an int32 or NaN gives 0, which skips the remainder and so
    // avoids dividing by zero. With a lap of 5000.5, whole is 5000: 12000 becomes 2000 and -5200
    // becomes -200.
    const std::int32_t whole = lap >= 1 && lap < 2147483520.0f ? static_cast<std::int32_t>(lap) : 0;
    if (whole > 0) d %= whole; // the sign kept
    const F lap_f = torv::ee::from_host(lap);
    F at = torv::ee::max(torv::ee::from_int(d), torv::ee::sub(kTwenty, lap_f));
    if (race.course_form == 1 && !race.marks.empty()) {
        const F last = torv::ee::sub(torv::ee::from_host(race.marks.back()), kTwenty);
        // Applied after the lower bound, so this limit wins if the two conflict. A last mark at
        // 1500 holds the place to 1480 or less.
        at = torv::ee::min(at, last);
    }
    return at;
}

// With A's heading 0 the cosine is about -1 and the sine about 0, so the result is about B.x -
// A.x: for x values 2 and 5 it is about 3.
F grid_line_side(const course::Runway::Place& a, const course::Runway::Place& b) {
    const F angle = torv::ee::add(torv::ee::from_host(a.heading), kPi);
    const F dx = torv::ee::sub(torv::ee::from_host(a.x), torv::ee::from_host(b.x));
    const F dz = torv::ee::sub(torv::ee::from_host(a.z), torv::ee::from_host(b.z));
    const F across = torv::ee::mul(dx, torv::ee::cos(angle));
    const F along = torv::ee::mul(dz, torv::ee::sin(angle));
    return torv::ee::sub(across, along);
}

// A given start overrides the row's; without one, the ordinary race conductor leaves kind 0. Kinds
// 1 to 5 try the racing line first, and a successful plan carries no grid place.
PlannedStart plan_start(const StartRace& race, std::size_t car, std::int64_t grid_index,
                        const std::optional<CarStart>& given) {
    const float lap = start_lap_length(race);
    PlannedStart plan;
    if (given) {
        plan.kind = given->kind;
        plan.distance = given->distance;
        plan.speed = given->speed;
        plan.side = static_cast<std::uint8_t>(given->side);
    } else if (race.conductor != kConductorRace) {
        const CarStart s = car_start(race.row_start, race.conductor, car, section_start_metres(race.section_metres, lap));
        plan.kind = s.kind;
        plan.distance = s.distance;
        plan.speed = s.speed;
        plan.side = static_cast<std::uint8_t>(s.side);
    }
    if (plan.kind >= 1 && plan.kind <= 5) {
        const F at = start_line_distance(race, plan.distance);
        sim::ai::CourseLines::StartPlace place;
        if (race.lines && race.lines->start_place(kStartLine, at, race.course_form == 1, place)) {
            sim::Entry::LineStart line;
            line.kind = plan.kind;
            line.x = place.x;
            line.z = place.z;
            line.y = place.y;
            line.angle = place.heading;
            line.segment = static_cast<std::int32_t>(place.ground_ref);
            line.speed = plan.speed;
            line.mode = plan.side;
            const int free_line = plan.kind == 1 ? kStandingLine : kStartLine;
            line.follow = free_predicate(race, free_line);
            plan.line_start = std::move(line);
            return plan;
        }
        // Only the kind is cleared. The speed stays, so put_start can still give the car a moving
        // start from the grid.
        plan.kind = 0;
    }
    if (race.section && !race.section->first_places.empty()) {
        const auto& places = race.section->first_places;
        const auto g = static_cast<std::uint64_t>(std::max<std::int64_t>(grid_index, 0));
        // Negative indexes count as 0 and large ones wrap: index 7 among 6 places takes place 1.
        plan.grid_place = places[g % places.size()];
    }
    return plan;
}

// The planned kind decides first, then on_line, then the program's table; kStartLine is the answer
// when none applies.
int first_line(const StartRace& race, const PlannedStart& plan, bool on_line, std::int64_t grid_index,
               const sim::Program& program) {
    if (plan.kind >= 2) return kStartLine;
    if ((plan.kind == 0 || plan.kind == 1) && on_line) return kStandingLine;
    if (race.course_form != 1 && race.runway && race.runway->places.size() >= 2 && program.full_game) {
        const auto slot = static_cast<std::uint32_t>(std::max<std::int64_t>(grid_index, 0) % kGridLineSlots);
        const std::uint32_t x = program_word(program, kGridLineWords + 4 * slot);
        const F s = grid_line_side(race.runway->places[0], race.runway->places[1]);
        if ((x == 1 || x == 2) && torv::ee::compare(s, F{0u}) >= 0) return static_cast<int>(3 - x);
        return static_cast<int>(x);
    }
    return kStartLine;
}

// Writes the line start and grid place in every case, even when empty. Start speed and follow
// predicate are written only for a kind-0 plan with a positive speed; otherwise the entry keeps
// its own.
void put_start(sim::Entry& entry, const StartRace& race, const PlannedStart& plan, bool on_line,
               std::int64_t grid_index, const sim::Program& program) {
    entry.line_start = plan.line_start;
    entry.place = plan.grid_place;
    if (plan.line_start) {
        entry.start_kind = 0;
        return;
    }
    entry.start_kind = plan.kind >= 1 && plan.kind <= 5 ? 0 : plan.kind;
    if (plan.kind != 0 || plan.speed <= 0) return;
    // The plan holds km/h and the entry takes metres per second: 90 becomes 25.
    entry.start_speed = static_cast<float>(plan.speed) / 3.6f;
    if (race.lines) {
        const int line = first_line(race, plan, on_line, grid_index, program);
        entry.line_follow = free_predicate(race, line);
    }
}

// A nonzero racing-line distance settles the count by itself. Kind 0, or a distance of 0, is
// worked out from the marks and the line point instead.
int planned_crossings(const StartRace& race, const PlannedStart& plan, float distance) {
    if (plan.kind == 6) return 0;
    const float lap = start_lap_length(race);
    if (plan.kind >= 1 && plan.kind <= 5 && plan.distance != 0) {
        if (plan.distance < 0) return 0;
        if (!(lap >= 1) || static_cast<float>(plan.distance) < lap) return 1;
        const double laps = std::floor(static_cast<double>(plan.distance) / static_cast<double>(lap));
        // With a lap of 5000, a distance of 12000 gives 1 + 2 = 3. The cap leaves room for the
        // added 1 within an int.
        return 1 + static_cast<int>(std::min(laps, 2147483646.0));
    }
    return start_crossings_at(race.marks, lap, race.line_point, distance);
}

// A kind-6 car strictly past half a lap starts with one backward crossing: on a 5000 lap, 4900
// gives 1 and 2500 gives 0.
int planned_back(const StartRace& race, const PlannedStart& plan, float distance) {
    if (plan.kind != 6) return 0;
    const F half = torv::ee::mul(torv::ee::from_host(start_lap_length(race)), kHalf);
    return torv::ee::compare(torv::ee::from_host(distance), half) > 0 ? 1 : 0;
}

// The later tests use the earlier tests' distances as marks; any number other than 2 or 3 is
// treated as the first test.
std::pair<float, std::vector<float>> machine_test_course(const sim::Program& program, int test) {
    std::pair<float, std::vector<float>> course{-1.0f, {}};
    if (!program.full_game) return course;
    const std::uint32_t at = test == 2 ? kMachineTestSecond : test == 3 ? kMachineTestThird : kMachineTestFirst;
    course.first = program_float(program, at);
    if (test == 2) course.second = {program_float(program, kMachineTestFirst)};
    if (test == 3) course.second = {program_float(program, kMachineTestFirst), program_float(program, kMachineTestSecond)};
    return course;
}

// Takes metres per second. 100 km/h makes t 1000 and gives "100.0km/h"; 5 km/h keeps its leading
// zeros as "005.0km/h".
std::string machine_speed_line(F speed, bool mph) {
    F k = torv::ee::mul(speed, kKmhPerMs);
    if (mph) k = torv::ee::mul(k, kMphPerKmh);
    const F t = torv::ee::mul(k, kTen);
    std::string text(5, kNoDigit);
    text[3] = '.';
    if (torv::ee::compare(t, F{0x3F800000u}) >= 0) {
        const std::int32_t n = std::min(torv::ee::to_int(t), 9999);
        if (n > 0) {
            F u = torv::ee::mul(torv::ee::from_int(n), kTenth);
            if (torv::ee::compare(u, kTopShown) >= 0) u = kBelowTop;
            // The half makes up for a tenth that came out slightly short, so the integer step does
            // not lose a unit. The lowered top value still gives 9999.
            const F scaled = torv::ee::add(torv::ee::mul(u, kTen), kHalf);
            const std::int32_t m = torv::ee::to_int(scaled);
            text[0] = static_cast<char>('0' + m / 1000 % 10);
            text[1] = static_cast<char>('0' + m / 100 % 10);
            text[2] = static_cast<char>('0' + m / 10 % 10);
            text[4] = static_cast<char>('0' + m % 10);
        }
    }
    return text + (mph ? "mph" : "km/h");
}

} // namespace kelv::race
