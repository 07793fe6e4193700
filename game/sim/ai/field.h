#pragma once

// The computer drivers of one race: one Driver per driven car, the course's racing lines and
// the program's tables. Each simulation step `step` runs the session's step, inside which
// every driven car decides its controls (`decide_car`) and the field looks at the cars around
// each other. All driver arithmetic is console float (torv::ee::F); host floats only where
// the car inputs take them.
//
// Outside values: car indices beyond the view, repeated indices, `keep` beyond the cars and
// short input spans are ignored; NaN or infinite distances and lap counts sort last in the
// places. Places of equal progress keep car order, so replays and online prediction agree
// across standard libraries.
//
// `read` looks on the disc's game volume only (never through mods): "crs/<course>.ad" when it
// is a drivers' file, else nothing; without it the AI section of the course file
// "crs/<course>"; nothing for an empty name or a file that is neither. `open` throws
// std::runtime_error "ai: no driver file crs/<course>.ad" when `read` gives nothing; parser
// errors pass through. A throw during construction releases everything built so far.
//
// Threads: one thread at a time (the one stepping the race); nothing here takes a lock.

#include "engine/base/ee_float.h"
#include "game/course/ai_data.h"
#include "game/sim/state/simulation.h"
#include "game/sim/ai/course_lines.h"
#include "game/sim/ai/grid.h"
#include "game/sim/ai/tables.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv::sim::exact {
struct Car;
}
namespace kelv {
class Disc;
}
namespace kelv::sim {
class Session;
class RoadGround;
struct Extra;
struct Program;
struct Spec;
} // namespace kelv::sim

namespace kelv::sim::ai {

namespace forelap {
struct Step;
}

// The car record's step time and the one of `begin_step`'s filter.
inline constexpr std::uint32_t kRecordStepBits = 0x3C888888u;
// The race world's step time, 1/60 s.
inline constexpr std::uint32_t kWorldStepBits = 0x3C888889u;
// The race clock in 1/3000 s stops here.
inline constexpr std::uint32_t kClockLimit = 1'079'999'997u;

// A read-only view of the race's cars.
class Cars {
public:
    virtual ~Cars() = default;
    virtual std::size_t size() const = 0;
    virtual const torv::sim::exact::Car& record(std::size_t i) const = 0;
    virtual const race::CarState& state(std::size_t i) const = 0;
    virtual const Spec& spec(std::size_t i) const = 0;
    virtual std::uint8_t loose() const = 0;
    virtual const RoadGround* ground() const = 0;
    virtual const Extra& extra(std::size_t i) const = 0;
    virtual bool hits(std::size_t i, bool& a, bool& b) const = 0;
    virtual bool lat_filter(std::size_t i, torv::ee::F& out) const = 0;
    virtual bool course_rate(std::size_t i, torv::ee::F& out) const = 0;
    virtual bool rank(std::size_t i, int& place) const;
    virtual bool clock(unsigned& t) const;
    virtual const void* forelap_part(std::size_t i) const = 0;
    virtual std::uint8_t course_kind() const = 0;
    virtual bool finished(std::size_t i) const = 0;
    virtual bool wear_on() const = 0;
    virtual bool japan() const = 0;
    virtual bool marks(std::size_t i, bool& a, bool& b) const;
    // The lap length in metres (host float).
    virtual float lap_length() const = 0;
};

// The view over a Session, which it never owns.
class SessionCars final : public Cars {
public:
    explicit SessionCars(const Session& session) : s_(&session) {}
    std::size_t size() const override;
    const torv::sim::exact::Car& record(std::size_t i) const override;
    const race::CarState& state(std::size_t i) const override;
    const Spec& spec(std::size_t i) const override;
    std::uint8_t loose() const override;
    const RoadGround* ground() const override;
    const Extra& extra(std::size_t i) const override;
    bool hits(std::size_t i, bool& a, bool& b) const override;
    bool lat_filter(std::size_t i, torv::ee::F& out) const override;
    bool course_rate(std::size_t i, torv::ee::F& out) const override;
    const void* forelap_part(std::size_t i) const override;
    std::uint8_t course_kind() const override;
    bool finished(std::size_t i) const override;
    bool wear_on() const override;
    bool japan() const override;
    float lap_length() const override;

private:
    const Session* s_;
};

// What `step` needs of the session beyond the view: its step and hold, the writes the field
// makes into car records, its step count, start delays and the line headings it is told.
class StepTarget {
public:
    using PerCar = std::function<void(std::size_t, race::CarInput&)>;
    using Once = std::function<void()>;

    virtual ~StepTarget() = default;
    virtual void step_once(std::span<const race::CarInput> inputs, const PerCar& per_car, const Once& once) = 0;
    virtual void hold_once(std::span<const race::CarInput> inputs, const PerCar& per_car, const Once& once) = 0;
    virtual std::uint64_t step_count() const = 0;
    // Steps car i waits at the start; 0 beyond the session's list.
    virtual unsigned start_delay(std::size_t i) const = 0;
    virtual void set_line_heading(std::size_t i, torv::ee::F heading, std::uint8_t mode) = 0;
    // The car's record for the field's writes; null beyond the cars.
    virtual torv::sim::exact::Car* record(std::size_t i) = 0;
    virtual bool rules_on() const = 0;
    // The extra record's B-Vex pace level (aid.bvex_level) and shift factor (drive.shift_scale)
    // and the tank size.
    virtual void set_pace_byte(std::size_t i, std::uint8_t value) = 0;
    virtual void set_shift_factor(std::size_t i, std::uint8_t value) = 0;
    virtual torv::ee::F tank_size(std::size_t i) const = 0;
};

class Field {
public:
    using F = torv::ee::F;

    struct Incidents {
        std::uint32_t walls = 0, car_hits = 0, spins = 0, off_road = 0;
        std::uint32_t line_changes = 0;
        float stuck_s = 0;
    };

    struct Driver {
        std::uint64_t car = 0;
        std::int32_t control = 2; // 0 the player (shadowed), 1 B-Vex, 2 the computer
        std::int32_t entry = 0;
        std::int32_t line_set = 0;
        Params params{};
        std::int32_t line = 6;
        std::int32_t prev_line = 6;
        std::int32_t segment = 0;
        std::int32_t last_kind = 0, next_kind = 0;
        F last_speed, next_speed;
        F line_change;
        std::int32_t recovery = 0;
        std::int32_t start_phase = 0;
        std::int32_t countdown = 0;
        bool overtaking = true;
        std::int32_t pace_level = 2;
        std::uint8_t shift_factor = 128;
        F pace_braking{0x3F800000u}, pace_corner{0x3F800000u};
        std::uint16_t random = 0;
        std::array<F, 3> skill{F{0x3F800000u}, F{0x3F800000u}, F{0x3F800000u}};
        struct Suggestion {
            bool present = false;
            F speed;
            bool braking = false;
        } suggestion;
        std::array<std::uint8_t, 64> bvex_record{};
        std::int32_t bvex_level = 0;
        F steer, throttle, brake;
        F side_shift;
        std::uint8_t reverse = 0;
        std::uint16_t shift_lock = 0;
        float pedal_out = 0;
        Incidents incidents{};
        F position;
        struct Layout {
            rules::WheelLayout wheels{};
            std::array<std::uint8_t, 84> row{};
        } wheel_layout{};
        std::int32_t kind = 0;
        bool finish_told = false;
        // A Forelap driver's core driver record, kept between its steps.
        torv::sim::exact::Driver forelap_core{};

        // Decision state read out by `probe_get` and `snapshot`.
        std::uint16_t corner_steps = 0;
        std::int32_t braking_state = 0;
        std::int32_t recovery_hold = 0;
        std::int16_t cooldown = 0;
        std::int32_t pit_limited = 0;
        float look_ahead = 0;
        F target_x, target_y;
        // The steering controller's memory.
        F last_wheel_error, last_yaw_error, last_track_angle, last_offset, last_heading_angle, steer_speed;
        float brake_distance = 0, point_distance = 0;
        // The decision's own state: the incident check's conditions, the start revving and
        // the bearing to the target.
        bool front_blocked = false, rear_blocked = false;
        bool touching_wall = false, touching_car = false, all_wheels_off = false;
        std::int32_t last_recovery = 0;
        bool revving = false;
        F target_bearing;
    };

    struct Near {
        std::array<std::uint8_t, 8> zone{};
        F left_gap{0x447A0000u}, right_gap{0x447A0000u};
        F contact;
        std::int32_t follow = -1;
        std::int32_t train = 0;
        std::int32_t threat_car = -1;
        F threat_gap{0x447A0000u};
        F threat_rate{0xC47A0000u};
    };

    // pace_level 0 to 4 applies (anything else leaves it); overtaking: negative leaves it, 0
    // off, else on.
    struct BVexCommand {
        std::int32_t pace_level = -1;
        std::int32_t overtaking = -1;
    };

    struct Probe {
        std::int32_t line = 0, segment = 0, last_kind = 0, next_kind = 0, braking_state = 0;
        std::int32_t follow = 0, train = 0;
        F last_speed, next_speed;
        F contact;
        F position;
        std::int32_t random = 0;
        std::array<F, 3> skill{};
        std::array<std::uint8_t, 8> zone{};
        std::int32_t cooldown = 0, recovery = 0, prev_line = 0, recovery_hold = 0, start_phase = 0, countdown = 0;
        std::int32_t pit_limited = 0, corner_steps = 0;
        F line_change, side_shift;
        F left_gap, right_gap;
        F steer, throttle, brake;
        std::uint8_t reverse = 0;
        std::uint16_t shift_lock = 0;
        F target_x, target_y;
        std::int32_t kind = 0;
        F last_wheel_error, last_yaw_error, last_track_angle, last_offset, last_heading_angle, steer_speed;
        std::array<std::uint8_t, 64> bvex_record{};
        std::int32_t bvex_level = 0;
        std::int32_t threat_car = 0;
        F threat_gap, threat_rate;
    };

    // Host figures for the tool; without a driver line and follow are -1 and the rest 0.
    struct Snapshot {
        std::int32_t line = -1, segment = 0, last_kind = 0, braking_state = 0, recovery = 0;
        std::int32_t follow = -1;
        float last_speed = 0, next_speed = 0, steer = 0, pedal_out = 0, brake = 0, contact = 0;
        float lock_hi = 0, steer_cmd = 0, lateral_error = 0, throttle = 0;
        std::uint8_t reverse = 0;
        float look_ahead = 0, brake_distance = 0, point_distance = 0;
    };

    struct ParamBlock {
        std::array<std::uint8_t, course::kAiBlockBytes> bytes{};
        bool present = false;
    };

    static std::optional<course::AiData> read(Disc& disc, const std::string& course);
    static std::unique_ptr<Field> open(Disc& disc, const std::string& course, const Session& session,
                                       std::span<const std::size_t> cars, const Pace& pace);

    Field(const Session& session, const course::AiData& data, const Program& program,
          std::span<const std::size_t> cars, const Pace& pace);
    // Over a caller's view, which must outlive the field.
    Field(const Cars& view, const course::AiData& data, const Program& program, std::span<const std::size_t> cars,
          const Pace& pace);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
    ~Field();

    void step(Session& session, std::span<race::CarInput> inputs, int keep, unsigned hold_phase);
    void step(StepTarget& session, std::span<race::CarInput> inputs, int keep, unsigned hold_phase);
    void begin_step(bool driving);
    void decide_car(std::size_t car, race::CarInput& input);
    bool request_line(Driver& d, int line, bool at_once);
    void replan(Driver& d);
    F pedal(const Driver& d) const;

    // Steps of the parameters, decisions, proximity and lines that the field calls.
    void setup(Driver& d);
    void decide(Driver& d);
    void idle(Driver& d);
    void blip(Driver& d, unsigned phase);
    void incidents_after(Driver& d);
    F corner_speed(const Driver& d, std::size_t point) const;
    F line_heading(const Driver& d, int line, F distance) const;
    void set_kind(Driver& d, int kind);
    void bookkeeping_shift(Driver& d);
    // Throws std::out_of_range for a car beyond the proximity records.
    void bvex_experience(Driver& d, int category, F speed);
    // The throttle ceiling of this step (0 to 1); moves the segment bookkeeping along.
    F braking(Driver& d);
    // The driver's grip factor for a course surface.
    F grip_factor(const Driver& d, int surface) const;

    // The control laws. `target` writes the target's offset from the car (dx along pos.x, dz
    // along pos.y) and answers the look-ahead finally used.
    F target(const Driver& d, int line, F lookahead, F& dx, F& dz) const;
    F speed_control(Driver& d, F target_speed, F gain);
    F hold_speed(const Driver& d, F v) const;
    F pd_steer(Driver& d, F wheel_angle, F wanted_yaw_rate, F yaw_rate, F grip, F gain);
    void steer_to(Driver& d, F target);
    void stop(Driver& d, F steer_target);
    void proximity();
    void rubber_band();
    // The pedal half of `decide`: normal driving, reverse and brake wanted, the over-limit
    // ratio and the braking law's throttle ceiling.
    void pedals(Driver& d, bool normal, bool reverse_wanted, bool brake_wanted, F excess, F ceiling);
    // The speed suggestion shown to the player.
    void suggest(Driver& d);
    // Lifting, passing on a neighbouring line and returning to line 6.
    void traffic(Driver& d);
    // One neighbour into n's zones and side gaps, and car i recorded into car a's proximity
    // record.
    void zones(Near& n, F dist, F along, F lat, F front_sum, F rear_sum, F half_width) const;
    void contact(std::size_t a, std::size_t i, F gap, F rate);

    // Controls and read-outs by car index. An index beyond the slots or of an empty slot is
    // ignored and a query answers its neutral value, except params, incidents and probe_get,
    // which throw std::out_of_range.
    void set_bvex(std::size_t car);
    void set_shadow(std::size_t car);
    void set_control(std::size_t car, int control);
    void command(std::size_t car, const BVexCommand& cmd);
    void set_bvex_record(std::size_t car, const std::array<std::uint8_t, 64>& record, int level);
    void set_bvex_skill(std::size_t car, F a, F b, F c);
    void start_line(std::size_t car, int line);
    void start_grid_line(std::size_t car, int slot);
    bool hold_rolling(std::size_t car);
    bool release_rolling(std::size_t car);
    bool pit_enter(std::size_t car);
    bool pit_stop(std::size_t car);
    bool pit_leave(std::size_t car);
    bool pit_return(std::size_t car);
    // mode 0 drives on, 1 coasts down, 3 the finish slowdown, any other brakes to a stop.
    void finish(std::size_t car, int mode, bool release);
    void finish_run(Session& session, std::size_t car, int mode);
    void end_computers();
    void set_marks(std::size_t car, bool a, bool b);
    void apply_start_delays(Session& session);

    int kind(std::size_t car) const;
    int control(std::size_t car) const;
    std::uint8_t shift_factor(std::size_t car) const;
    const Params& params(std::size_t car) const;
    const Incidents& incidents(std::size_t car) const;
    std::array<std::uint8_t, 64> bvex_record(std::size_t car) const;
    Driver::Suggestion suggestion(std::size_t car) const;
    std::optional<F> least_target(std::size_t car) const;
    Probe probe_get(std::size_t car) const;
    Snapshot snapshot(std::size_t car) const;

    Driver* driver(std::size_t car);
    const Driver* driver(std::size_t car) const;
    const Cars& cars() const { return *view_; }

    // Present only in Forelap races.
    struct ForelapDrivers;
    std::unique_ptr<ForelapDrivers> forelap;
    // The working copy of a car's record for a Forelap step (no allocation per step).
    torv::sim::exact::Car forelap_scratch_{};

    // The field's state, in order.
    std::array<ParamBlock, course::kAiBlocks> blocks{};
    unsigned hold_phase = 0;
    Tables tables{};
    bool stepped = true;
    CourseLines lines;
    Pace pace{};
    std::vector<std::unique_ptr<Driver>> drivers;
    std::vector<std::int32_t> places;
    std::uint64_t steps = 0;
    std::vector<std::array<std::uint8_t, 2>> marks;
    bool reset_pending = true;
    std::uint32_t clock = 0;
    std::vector<Near> near;
    std::vector<F> lat_vel, lat_pos;
    std::vector<F> course_rate;
    std::vector<F> last_distance;
    std::vector<F> time_scale;
    std::array<std::uint32_t, 8> balance{0, 0, 0, 0, 0, 0, 0x3F800000u, 0};
    bool balance_on = false;
    // One word per surface code masked to 0 to 31; codes 24 to 31 read 0.
    std::array<std::uint32_t, 32> surface_avoid{};

private:
    // The steps of `decide`: the look-ahead distance; the aim point (x, y from the car) and its
    // side shift; whether to drive on (N), reverse (R) or brake (K) with the recovery's bearing
    // limit A; the recovery mode; the steering angle, with X the ratio it asks beyond the grip.
    F look_ahead_of(Driver& d, F v);
    void aim_point(Driver& d, F lookahead, F& x, F& y);
    void shift_aim(Driver& d, F sh, F ch, F& x, F& y);
    void direction(const Driver& d, F v, F bearing, F& A, bool& N, bool& R, bool& K) const;
    void recovery_mode(Driver& d, F v, F h, F bearing, F A);
    F steer_angle(Driver& d, bool N, F v, F h, F bearing, F x, F y, F& X);

    // The Forelap drivers' operations the controls call with a context.
    void forelap_setup(Driver& d);
    // One Forelap driver's step on a copy of its car's record; passive shadows the player.
    void forelap_decide(Driver& d, bool passive, race::CarInput& input);
    forelap::Step forelap_step_of(const Driver& d) const;
    void forelap_start(Driver& d, int line);
    int forelap_grid_line(const Driver& d, int slot) const;
    void forelap_finish_event(Driver& d);
    void forelap_release_hold(Driver& d);
    bool forelap_request_line(Driver& d, int line, bool at_once);
    // The random seed `setup` gives the driver.
    static std::uint16_t first_random(const Driver& d);
    void set_pace_level(Driver& d, int level);
    bool line_then_kind(Driver& d, int line, bool at_once, int kind);

    void init(const course::AiData& data, const Program& program, std::span<const std::size_t> cars);
    void per_car(std::size_t i, race::CarInput& input, int keep, StepTarget& session);

    std::unique_ptr<Cars> owned_view_;
    const Cars* view_ = nullptr;
    std::vector<std::size_t> order_; // the places sort's buffer
    // Pace balancing: one car against another with an incoming factor and the lap length;
    // the reference car.
    F adjust(std::size_t a, std::size_t b, F f, F lap);
    std::size_t reference_ = 0;

    // The lap length and its quarter marks, found once a proximity pass.
    struct LapMarks {
        F length, three_quarters, quarter;
    };
    LapMarks lap_marks() const;
    // What the proximity pass reads of each car, read once a pass: its record, course distance
    // and course rate, whether it takes no part (a ghost or on the pit box line), its pit-lane
    // bit.
    struct PairCar {
        const torv::sim::exact::Car* record = nullptr;
        F distance, rate;
        bool left_out = false;
        std::uint8_t pit_bit = 0;
    };
    PairCar pair_car(std::size_t c) const;
    // Whether car a closes on car i ahead, up to the sideways test: the gap and rate, and the
    // half width the lateral place must lie within when `sideways` is set.
    bool closing_gap(const PairCar& a, const PairCar& i, const LapMarks& lap, bool japan, F& gap, F& rate,
                     F& half_width, bool& sideways) const;
    std::vector<PairCar> pair_cars_; // reused every step
};

// The tyre figures of one wheel on one surface, from the simulation's tyre record when the
// tables are loaded, else from the car record's tyre blocks. `load_table` points into the car
// or extra record, which must outlive it.
struct TireView {
    torv::ee::F base_grip, grip, peak_slip, brake_peak;
    const torv::sim::exact::Table<4>* load_table = nullptr;
};
TireView tire_view(const Cars& cars, bool tables_loaded, unsigned long car, const rules::WheelLayout& layout, int wheel,
                   int surface);

// low + ((high - low) × (r × 2^-15)).
torv::ee::F draw(unsigned short r, torv::ee::F low, torv::ee::F high);

// The difference a - b of two angles brought into [-pi, pi).
torv::ee::F angle_between(torv::ee::F a, torv::ee::F b);

// The driver's line set from the car's drivetrain code and four-wheel-drive kind.
std::int32_t line_set_for(std::uint8_t drivetrain, std::uint8_t four_wheel_kind);

} // namespace kelv::sim::ai
