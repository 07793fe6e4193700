/*
 * Connects the field's drivers to the Forelap control laws. One shared context holds the tables,
 * the course lines and the settings; forelap_setup builds a driver's core from it, and
 * forelap_start gives that core a line. A decision copies the car record into a scratch car, swaps
 * in the driver's own core, runs the laws and copies the core back, so plan state lives in the
 * field's driver between calls.
 */
#include "game/sim/ai/forelap_context.h"

#include "game/sim/ai/forelap_course.h"
#include "game/sim/ai/forelap_driver.h"
#include "game/sim/ai/forelap_laws.h"
#include "game/sim/ai/forelap_step.h"
#include "game/program/program.h"
#include "game/sim/ground/road_ground.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelv::sim::ai {

std::unique_ptr<Field::ForelapDrivers> forelap_drivers(const Cars& view, const course::AiData& data,
                                                      const Program& program) {
    forelap::DriverTables tables = forelap::driver_tables(program);
    // A null result tells the caller there is no context, either for want of tables or of a road
    // under the cars.
    if (tables.found == 0) return nullptr;
    const RoadGround* ground = view.ground();
    if (!ground || !ground->runway().road) return nullptr;
    auto context = std::make_unique<Field::ForelapDrivers>();
    context->tables = tables;
    context->query = std::make_unique<const torv::sim::exact::CourseQuery>(*ground->runway().road);
    context->course = forelap::driver_course(*context->query, data, context->tables);
    // Settings are raw words read as float bits, so on is the pattern of 1.0 and not the integer
    // 1.
    context->settings[kForelapWearWord] = view.wear_on() ? 0x3F800000u : 0u;
    return context;
}

void Field::forelap_setup(Driver& d) {
    // driver_set fills the parameters alone; the blank core clears plan state such as line, mode
    // and arc_ticks.
    d.forelap_core = torv::sim::exact::Driver{};
    std::array<std::uint8_t, 32> bytes{};
    // A negative line_set becomes a huge index here, fails the bound and falls to the table record
    // for the course kind.
    const std::size_t set = static_cast<std::size_t>(d.line_set);
    if (set < blocks.size() && blocks[set].present) {
        std::copy_n(blocks[set].bytes.begin(), bytes.size(), bytes.begin());
    } else {
        const std::uint8_t kind = view_->course_kind();
        bytes = forelap->tables.driver_records[kind == 1 ? 1 : kind == 2 ? 2 : 0];
    }
    forelap::driver_set(d.forelap_core, bytes.data());
    if (d.control != 0 && set < 4) {
        // Three groups of four: set 2 reads throttle at 2, brake at 6 and speed at 10.
        const auto& p = pace.line_pace;
        forelap::driver_event(d.forelap_core, p[set], p[4 + set], p[8 + set], d.control, d.entry);
    }
    if (d.car < view_->size()) forelap::driver_downforce(d.forelap_core, view_->record(d.car).p);
    d.params.aids = d.forelap_core.aids;
}

int Field::forelap_grid_line(const Driver&, int slot) const {
    // Negative slots count as 0 and the rest repeat every six, so slot 7 reads word 1.
    return static_cast<int>(forelap->tables.extra_words[static_cast<std::size_t>(std::max(slot, 0) % 6)]);
}

} // namespace kelv::sim::ai

namespace kelv::sim::ai {

forelap::Step Field::forelap_step_of(const Driver& d) const {
    forelap::Step s;
    // The step borrows these pointers, so it must not outlive the context.
    s.course = &forelap->course;
    s.tables = &forelap->tables;
    s.part = static_cast<const kelv::sim::forelap::CarPart*>(view_->forelap_part(d.car));
    s.settings = forelap->settings;
    s.hold_phase = hold_phase;
    s.clock = clock;
    s.front_blocked = d.front_blocked ? 1 : 0;
    s.rear_blocked = d.rear_blocked ? 1 : 0;
    s.kind2_course = view_->course_kind() == 2;
    s.start_window = pace.start_window;
    return s;
}

void Field::forelap_start(Driver& d, int line) {
    if (d.car >= view_->size()) return;
    auto& copy = forelap_scratch_;
    copy = view_->record(d.car);
    copy.ai = d.forelap_core;
    forelap::driver_start(copy, forelap_step_of(d), forelap->tables, line);
    d.forelap_core = copy.ai;
    d.line = d.forelap_core.line;
    d.prev_line = d.forelap_core.prev_line;
    d.line_change = d.forelap_core.blend;
}

namespace {

// The core driver's line and plan in the field driver's own fields.
void plan_summary(Field::Driver& d) {
    const auto& ai = d.forelap_core;
    d.line = ai.line;
    d.prev_line = ai.prev_line;
    d.segment = ai.next;
    d.last_kind = ai.mode;
    d.next_kind = ai.next_kind;
    d.last_speed = ai.v_cur;
    d.next_speed = ai.v_next;
    d.line_change = ai.blend;
}

} // namespace

bool Field::forelap_request_line(Driver& d, int line, bool at_once) {
    if (d.car >= view_->size()) return false;
    auto& copy = forelap_scratch_;
    copy = view_->record(d.car);
    copy.ai = d.forelap_core;
    copy.driver_kind = static_cast<std::uint8_t>(d.kind);
    copy.control = static_cast<std::int8_t>(d.control);
    const bool done = forelap::request_line(copy, forelap_step_of(d), line, at_once);
    d.forelap_core = copy.ai;
    plan_summary(d);
    return done;
}

void Field::forelap_finish_event(Driver& d) {
    const std::size_t set = static_cast<std::size_t>(d.line_set);
    if (set >= 4) return;
    const auto& p = pace.line_pace;
    // Control 0 leaves out the spread by entry. The percentages act on the core's present values,
    // so another call would compound them.
    forelap::driver_event(d.forelap_core, p[set], p[4 + set], p[8 + set], 0, d.entry);
}

void Field::forelap_release_hold(Driver& d) { d.forelap_core.stop = 0; }

void Field::forelap_decide(Driver& d, bool passive, race::CarInput& input) {
    const torv::sim::exact::Car& rec = view_->record(d.car);
    const forelap::Step s = forelap_step_of(d);

    // Zone and contact come from the record; the core replaces the copy's whole ai next, and
    // traffic would otherwise judge by the last step's values.
    d.forelap_core.zone = rec.ai.zone;
    d.forelap_core.contact = rec.ai.contact;
    // The Session's record stays as it is: the step works on a copy.
    auto& copy = forelap_scratch_;
    copy = rec;
    copy.ai = d.forelap_core;
    copy.driver_kind = static_cast<std::uint8_t>(d.kind);
    copy.control = static_cast<std::int8_t>(d.control);
    copy.blip = d.revving ? 1 : 0;
    // The passive path keeps the segment, mode and status moving but leaves steering and pedals as
    // they were.
    if (passive)
        (void)forelap::braking(copy, s);
    else
        forelap::step(copy, s);
    d.forelap_core = copy.ai;
    // The laws can change the kind: stop sets 8 once the car stands.
    d.kind = copy.driver_kind;
    d.revving = copy.blip != 0;

    const auto& ai = d.forelap_core;
    plan_summary(d);
    d.recovery = ai.state;
    d.corner_steps = ai.arc_ticks;
    d.braking_state = ai.status;
    d.cooldown = ai.cooldown;
    d.pit_limited = ai.pit_limit;
    d.steer = ai.steer;
    d.throttle = ai.throttle;
    d.brake = ai.brake;
    d.reverse = ai.reverse != 0 ? 1 : 0;
    d.shift_lock = static_cast<std::uint16_t>(ai.shift_lock);

    input = race::CarInput{};
    input.steer_angle = std::bit_cast<float>(0x7FC00000u);
    input.pad_bytes = nullptr;
    input.control = 2;
    const float a = torv::ee::to_host(d.steer);
    input.steer_angle = a;
    const float max_lock = torv::ee::to_host(rec.p.max_lock);
    const float hi = torv::ee::to_host(rec.lock_hi);
    const float lo = torv::ee::to_host(rec.lock_lo);
    const float positive = hi > 0.01f ? hi : max_lock;
    const float negative = lo < -0.01f ? -lo : max_lock;
    float limit = a >= 0 ? positive : negative;
    // Written as a negation so that a NaN limit also becomes 0.001; the floor keeps the division
    // below finite.
    if (!(limit >= 0.001f)) limit = 0.001f;
    // The steering sign flips here: an angle of 0.3 against a limit of 0.6 gives -0.5.
    input.steer = std::clamp(-a / limit, -1.0f, 1.0f);
    d.pedal_out = torv::ee::to_host(pedal(d));
    input.throttle = d.pedal_out;
    input.brake = torv::ee::to_host(d.brake);
    input.reverse = d.reverse;
    input.shift_lockout = static_cast<std::uint8_t>(d.shift_lock & 0xFF);
    input.computer = d.control != 0 || rec.driver_kind != 1 ? 1 : 0;
    input.control = d.control == 1 ? 1 : 2;
}

} // namespace kelv::sim::ai
