/*
 * Builds ghost laps and plays them back for the logger. A ghost is a one-car session at the lap's
 * start plus a 32-byte pad record for each step, so stepping a copy of that session with those
 * pads drives the lap again. keep_ghost makes one from the live recording in ghosts, and
 * ghost_from makes one from a demonstration. logger_run returns a closure that advances such a
 * copy by one record per call.
 */
#include "game/race/screen/race_run.h"

#include "engine/base/log.h"
#include "game/sim/record/record.h"
#include "game/sim/session.h"
#include "game/sim/snapshot.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace kelv {
namespace {

// Copied rather than cast, because a byte array promises neither the alignment nor the type of a
// PadRecord. The size check serves pad_bytes_of as well.
replay::PadRecord ghost_pad(const std::array<std::uint8_t, 32>& bytes) {
    replay::PadRecord record;
    static_assert(sizeof(record) == 32 && std::is_trivially_copyable_v<replay::PadRecord>);
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

std::array<std::uint8_t, 32> pad_bytes_of(const replay::PadRecord& record) {
    std::array<std::uint8_t, 32> bytes{};
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// The replay position of one logger run: the next record and the distance past the line.
struct LoggerCursor {
    std::uint64_t next = 0;
    LapDistance distance;
};

} // namespace

// Bytes 2 and 3 stay 0, and the two four-byte fields go low byte first whatever the host's order:
// a share of 0.5 is 0x3F000000 and is written 00 00 00 3F. The rest starts at byte 12, so it may
// hold at most 36 bytes.
std::array<std::uint8_t, 48> lap_clock_bytes(const Race::LapClock& clock) {
    std::array<std::uint8_t, 48> out{};
    out[0] = static_cast<std::uint8_t>(clock.ticks);
    out[1] = static_cast<std::uint8_t>(clock.remainder);
    const std::uint32_t word = static_cast<std::uint32_t>(clock.zero);
    const std::uint32_t share = std::bit_cast<std::uint32_t>(clock.share);
    for (int b = 0; b < 4; ++b) {
        out[4 + b] = static_cast<std::uint8_t>(word >> (8 * b));
        out[8 + b] = static_cast<std::uint8_t>(share >> (8 * b));
    }
    std::memcpy(out.data() + 12, clock.rest.data(), clock.rest.size());
    return out;
}

// Unrolls a distance that restarts at the line. A jump of more than half a lap counts as a
// crossing: with a lap of 1000, 990 then 5 returns 1005, while 5 then 990 returns -10. Samples
// must therefore lie less than half a lap apart.
float LapDistance::next(float distance, float lap_length) {
    if (!first && lap_length > 0) {
        if (distance < last - lap_length / 2) offset += lap_length;
        else if (distance > last + lap_length / 2) offset -= lap_length;
    }
    first = false;
    last = distance;
    return distance + offset;
}

// A lap with a missed pad is refused, and a tie keeps the older ghost. A refusal leaves the
// recording untouched; success moves the start and pads out, so a new snapshot must precede
// further recording.
void Race::keep_ghost(std::int64_t lap_ms) {
    if (!ghosts.lap_start_ || !ghosts.lap_pads_whole_ || lap_ms <= 0 || ghosts.lap_pads_.empty()) return;
    if (ghosts.lap_ && lap_ms >= ghosts.lap_->time_ms) return;
    auto lap = std::make_shared<GhostLap>();
    lap->start = std::move(ghosts.lap_start_);
    ghosts.lap_start_.reset();
    lap->pads = std::move(ghosts.lap_pads_);
    ghosts.lap_pads_.clear();
    lap->time_ms = lap_ms;
    lap->clock = lap_clock_bytes(ghosts.lap_clock_);
    const std::size_t records = lap->pads.size();
    ghosts.lap_ = std::move(lap);
    torv::log_message(torv::LogLevel::Info, "Drive: the ghost: a lap of %lld ms, %zu records",
                      static_cast<long long>(lap_ms), records);
}

std::shared_ptr<const Race::GhostLap> Race::ghost_from(const replay::Demonstration& demonstration) const {
    if (demonstration.recorders.size() != 1 || demonstration.run_ms <= 0 || !world || !world->session) return nullptr;
    const replay::ControlStream& stream = demonstration.recorders.front();
    const std::optional<replay::RecorderState> state = replay::recorder_state(stream);
    if (!state) return nullptr;
    std::unique_ptr<sim::Session> solo = world->session->solo(0);
    if (!solo || solo->sim_cars.empty() || solo->extras.empty()) return nullptr;
    // The record starts as this world's own car, and the demonstration's state is loaded over it
    // before load_moment puts it into the solo session.
    sim::Record record;
    record.car = solo->sim_cars[0];
    record.extra = solo->extras[0];
    if (!solo->wheel_layouts.empty()) record.layout = solo->wheel_layouts[0];
    sim::load_car_record(record, state->car);
    solo->load_moment(0, record.car, record.extra);
    auto lap = std::make_shared<GhostLap>();
    lap->start = std::move(solo);
    lap->pads.reserve(stream.pads.size());
    for (const replay::PadRecord& pad : stream.pads) lap->pads.push_back(pad_bytes_of(pad));
    lap->time_ms = demonstration.run_ms;
    std::memcpy(lap->clock.data(), stream.recorder_state.data(), 16);
    return lap;
}

std::optional<menu::LoggerLap> Race::logger_run(int track) const {
    const std::shared_ptr<const GhostLap> lap = track != 0 ? ghosts.source_ : ghosts.lap_;
    if (!lap || !lap->start) return std::nullopt;
    std::shared_ptr<sim::Session> session = lap->start->solo(0);
    if (!session) return std::nullopt;
    const float length = world ? world->lap_length() : 0.0f;
    auto cursor = std::make_shared<LoggerCursor>();
    menu::LoggerLap out;
    out.steps = lap->pads.size();
    // The captured pointers keep the lap alive even after a faster one replaces it in ghosts.
    // Copies of this closure share one cursor and session, so they advance the same playback.
    out.run = [lap, session, length, cursor](menu::LoggerPicture& picture) {
        if (cursor->next >= lap->pads.size()) return false;
        const std::array<std::uint8_t, 32>& bytes = lap->pads[cursor->next];
        ++cursor->next;
        race::CarInput input = sim::ai::pad_input(ghost_pad(bytes));
        input.pad_bytes = bytes.data();
        session->step_once(std::span(&input, 1));
        if (session->states.empty()) return false;
        // The step leaves the presented state to its caller.
        session->publish(0);
        const race::CarState& car = session->states[0];
        picture.distance = cursor->distance.next(car.distance, length);
        picture.speed = car.speed;
        picture.accelerator = car.throttle;
        picture.brake = car.brake;
        picture.gear = car.gear;
        picture.x = car.position[0];
        picture.z = car.position[2];
        return true;
    };
    return out;
}

} // namespace kelv
