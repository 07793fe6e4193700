/*
 * Plays a recorded race back as car inputs by looking up, for a 60 Hz simulation step, the pad
 * record that covers it. The loaders fetch or unscramble the bytes, parse them and choose the
 * rate, then meet in from_demonstration. From there record_index maps step to record, repeat_step
 * marks the doubled ones, and record, mail and input are built on those two. Only the pads of the
 * first stream are played; its final record is not.
 */
#include "game/race/flow/demo_run.h"

#include "engine/base/bytes.h"
#include "game/disc/disc.h"
#include "game/program/program.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kelv::sim::ai {

namespace {

// input() hands out a record's own memory as pad bytes, so the struct must keep the size and
// member order that pad_bytes writes out.
static_assert(sizeof(replay::PadRecord) == 32, "inputs point at 32-byte pad records");

const replay::PadRecord kZeroRecord{};

// The pad records of a demonstration's first stream, sharing the demonstration's storage.
std::shared_ptr<const std::vector<replay::PadRecord>> first_pads(const std::shared_ptr<const replay::Demonstration>& d) {
    if (d->recorders.empty()) return std::make_shared<const std::vector<replay::PadRecord>>();
    // The pointer aims at the inner vector but counts as an owner of the whole demonstration, so
    // the pads stay valid without a copy.
    return {d, &d->recorders.front().pads};
}

std::optional<DemoRun> parsed(std::span<const std::uint8_t> bytes, const Program& program, const std::string& name,
                              bool saved_replay, std::string* error) {
    auto d = replay::Demonstration::parse(bytes, program, error);
    if (!d) return std::nullopt;
    return DemoRun::from_demonstration(name, std::move(*d), demo_rate(program.release, name, saved_replay));
}

std::optional<DemoRun> saved_replay(const std::optional<std::vector<std::uint8_t>>& plain, const Program& program,
                                    const std::string& name, std::string* error) {
    if (!plain) {
        if (error) *error = "not a scrambled replay";
        return std::nullopt;
    }
    return parsed(*plain, program, name, true, error);
}

// 2048 gives 0.5 and 8192 is cut to 1. A low of 0 turns negative values into 0.
float scaled(std::int16_t value, float low) { return std::clamp(static_cast<float>(value) / 4096.0f, low, 1.0f); }

} // namespace

int demo_rate(Release release, const std::string& name, bool saved_replay) {
    if (release != Release::europe) return 60;
    // back() on an empty string is undefined, hence the test before it.
    const bool european = saved_replay ? !name.empty() && name.back() == 'p' : name.starts_with("uk");
    return european ? 50 : 60;
}

race::CarInput pad_input(const replay::PadRecord& record) {
    race::CarInput in;
    in.steer = -scaled(record.steering, -1.0f);
    in.throttle = scaled(record.throttle, 0.0f);
    in.brake = scaled(record.brake, 0.0f);
    in.aux = record.button_signed > 0 ? 1 : 0;
    in.shift_up = record.button_signed < 0 ? 1 : 0;
    in.steer_angle = std::numeric_limits<float>::quiet_NaN();
    in.control = 2;
    return in;
}

// Both pointers are filled even without a demonstration, because the accessors dereference them
// untested.
DemoRun::DemoRun(std::string name, std::vector<replay::PadRecord> pads, int rate)
    : name_(std::move(name)), demonstration_(std::make_shared<const replay::Demonstration>()),
      pads_(std::make_shared<const std::vector<replay::PadRecord>>(std::move(pads))), rate_(rate == 50 ? 50 : 60) {}

DemoRun DemoRun::from_demonstration(std::string name, replay::Demonstration demonstration, int rate) {
    DemoRun run(std::move(name), std::vector<replay::PadRecord>{}, rate);
    // The demonstration must reach its shared home before first_pads runs, as the pad pointer
    // leads into it.
    run.demonstration_ = std::make_shared<const replay::Demonstration>(std::move(demonstration));
    run.pads_ = first_pads(run.demonstration_);
    return run;
}

std::optional<DemoRun> DemoRun::load(Disc& disc, const Program& program, const std::string& name, std::string* error) {
    const std::string path = replay::demonstration_path(name);
    // A disc without a volume ends in the same error as a missing file.
    const torv::Volume::Entry* entry = disc.volume ? disc.volume->find(path) : nullptr;
    if (!entry) {
        if (error) *error = "no demonstration " + path;
        return std::nullopt;
    }
    return parsed(disc.volume->read(*entry), program, name, false, error);
}

std::optional<DemoRun> DemoRun::load_replay(std::span<const std::uint8_t> bytes, const Program& program,
                                            const std::string& name, std::string* error) {
    return saved_replay(save::unscramble(bytes, 0, save::kReplayFile), program, name, error);
}

std::optional<DemoRun> DemoRun::load_replay(std::span<const std::uint8_t> bytes, const Program& program,
                                            const std::string& name, const save::ScramblerValues& values,
                                            std::string* error) {
    return saved_replay(save::unscramble(bytes, 0, save::kReplayFile, values), program, name, error);
}

std::vector<Entry> DemoRun::entries() const {
    std::vector<Entry> out;
    out.reserve(demonstration_->entries.size());
    for (const replay::DemoEntry& e : demonstration_->entries) {
        Entry& s = out.emplace_back();
        s.equipment = e.equipment;
        s.condition = e.block;
        s.grid_place = e.grid;
        s.setup_byte = e.tail_byte;
        for (std::size_t k = 0; k < 3; ++k) s.aid_flags[k] = e.aids[k] != 0;
        s.driver = e.computer == 0 ? 1 : 0;
    }
    return out;
}

// At 50 Hz six steps cover five records: steps 0 to 7 read records 0, 0, 1, 2, 3, 4, 5, 5.
// Splitting off the whole sixes keeps the product small.
std::size_t DemoRun::record_index(std::size_t step) const {
    if (rate_ == 60) return step;
    // step * 5 / 6 without overflow for any step.
    return step / 6 * 5 + step % 6 * 5 / 6;
}

bool DemoRun::repeat_step(std::size_t step) const {
    // At 50 Hz this holds for steps 1, 7, 13 and so on. Step 0 is excluded first, since step - 1
    // would wrap.
    return rate_ != 60 && step > 0 && record_index(step) == record_index(step - 1);
}

const replay::PadRecord& DemoRun::record(std::size_t step) const {
    const std::size_t index = record_index(step);
    // Past the end the car gets released controls rather than the last record held on.
    return index < pads_->size() ? (*pads_)[index] : kZeroRecord;
}

std::uint64_t DemoRun::mail(std::size_t step) const {
    if (repeat_step(step)) return 0;
    // The first six mail bytes are taken whatever mail_length says.
    const replay::PadRecord& r = record(step);
    const torv::ByteView bytes(r.mail);
    return bytes.u32(0) | std::uint64_t{bytes.u16(4)} << 32;
}

race::CarInput DemoRun::input(std::size_t step) const {
    const replay::PadRecord& r = record(step);
    race::CarInput in = pad_input(r);
    // Only the two mapped buttons are cleared. pad_bytes still points at the full record, where
    // the raw button bytes remain set on a repeat step.
    if (repeat_step(step)) in.aux = in.shift_up = 0;
    in.pad_bytes = reinterpret_cast<const std::uint8_t*>(&r);
    return in;
}

} // namespace kelv::sim::ai
