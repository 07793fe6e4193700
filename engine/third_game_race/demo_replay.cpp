/*
 * Decodes a complemented replay file into settings and pad frames, and rebuilds a race from them.
 * Parsing checks the envelope and fixed fields on the stored bytes, then makes a plain copy and
 * runs its bit stream through a decoder that carries nine channel values from step to step and
 * writes them into each frame. Three accessors give different views of the same frames and accept
 * an index past the end. Building the race record joins a parsed replay with its event and the
 * database, and pulls the pad frames through one of those accessors.
 */
#include "engine/third_game_race/demo_replay.h"

#include "engine/base/bytes.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/equipment.h"
#include "engine/third_game_exact/race_modes.h"
#include "engine/third_game_race/exact_setup.h"

#include <algorithm>

namespace torv::race {

namespace {

constexpr std::size_t kMinFile = 64;
// Reaches 4 bytes past kBitsAt, so once this size is checked every fixed field read in parse lies
// inside the body.
constexpr std::size_t kMinBody = 6444;
constexpr std::size_t kCarRecordAt = 1296;
constexpr std::size_t kCarRecordSize = 464;
constexpr std::size_t kStreamAt = 6432;
constexpr std::size_t kBitsAt = 6440;
constexpr std::size_t kEventRecordSize = 500;
constexpr std::uint32_t kMagic = 'V' | 'X' << 8 | '2' << 16 | 'K' << 24;

std::optional<DemoReplay> refuse(std::string* error, const char* why) {
    if (error != nullptr) *error = why;
    return std::nullopt;
}

// Most significant bit first; bits past the end read as 0.
class BitReader {
public:
    // Keeps a view, not a copy, so the bytes must outlive the reader.
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint32_t bit() {
        const std::size_t byte = pos_ >> 3;
        std::uint32_t b = 0;
        if (byte < bytes_.size()) b = (bytes_[byte] >> (7 - (pos_ & 7))) & 1u;
        ++pos_;
        return b;
    }

    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 1 | bit();
        return v;
    }

    // Counts leading ones up to a zero, then reads that many bits below an implied top bit: 1 1 0
    // 0 1 gives n = 2 and 4 + 1 = 5. The result is at least 1. Past the end of the data it is
    // exactly 1, which decode takes as no changes for one step.
    std::uint32_t gamma() {
        int n = 0;
        while (true) {
            const std::uint32_t b = bit();
            if (b == 0) break;
            // Stops at 31 ones, taking one more bit as the terminator, so the shift below stays
            // inside 32 bits.
            if (++n == 31) {
                bit();
                break;
            }
        }
        return (1u << n) + bits(n);
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// One value held between steps: its bit in the change set, and where and how wide it is written in
// the frame.
struct Channel {
    std::uint16_t mask;
    int width; // 8 or 16
    bool is_signed;
    int offset; // in the frame
};

// The order is part of the format: changes are read from the stream in this order, and decode
// predicts index 3, the steer word.
constexpr std::array<Channel, 9> kChannels{{
    {256, 8, false, 8},
    {128, 8, false, 7},
    {16, 8, true, 6},
    {2, 16, true, 0},
    {1, 16, true, 10},
    {4, 16, true, 2},
    {8, 16, true, 4},
    {64, 16, true, 12},
    {32, 16, true, 14},
}};

// Each class starts where the one before ends: class 0 reads 1 bit for 0 to 1, class 1 reads 3
// bits for 2 to 9, class 2 reads 5 bits for 10 to 41.
constexpr std::array<std::int32_t, 8> kDeltaBase{0, 2, 10, 42, 170, 682, 2730, 10922};

// Wraps a sum to the channel's width, so 250 + 10 in an unsigned 8-bit channel becomes 4.
std::int32_t keep_width(std::int32_t value, const Channel& c) {
    if (c.width == 8) return c.is_signed ? static_cast<std::int8_t>(value) : static_cast<std::uint8_t>(value);
    return c.is_signed ? static_cast<std::int16_t>(value) : static_cast<std::uint16_t>(value);
}

void decode(BitReader& in, std::uint32_t steps, std::vector<DemoFrame>& frames) {
    std::array<std::int32_t, 9> ch{};
    std::uint32_t run = 0;
    std::int32_t v = 0;
    std::int32_t o = 0;
    frames.resize(steps);
    for (std::uint32_t j = 0; j < steps; ++j) {
        // Steer moving by more than the small band is extrapolated from the last two frames: 90
        // then 100 predicts 110. This comes before the change set, because a steer delta is
        // relative to the prediction.
        if (v > 15 || v < -15) ch[3] = std::clamp(2 * v - o, -4096, 4096);
        if (run == 0) {
            // The code can't express 0, so the mask is stored plus one: a coded 3 gives mask 2, a
            // change of steer alone.
            const std::uint32_t m = in.gamma() - 1;
            for (std::size_t k = 0; k < kChannels.size(); ++k) {
                if ((m & kChannels[k].mask) == 0) continue;
                const auto c = static_cast<int>(in.bits(3));
                const std::uint32_t s = in.bit();
                const std::int32_t delta = kDeltaBase[c] + static_cast<std::int32_t>(in.bits(2 * c + 1));
                ch[k] = keep_width(s == 0 ? ch[k] + delta : ch[k] - delta, kChannels[k]);
            }
            // Counts this step too, and is never 0, so the decrement at the end of the loop can't
            // wrap.
            run = in.gamma();
        }
        auto& frame = frames[j].bytes;
        for (std::size_t k = 0; k < kChannels.size(); ++k) {
            const auto u = static_cast<std::uint32_t>(ch[k]);
            frame[kChannels[k].offset] = static_cast<std::uint8_t>(u);
            if (kChannels[k].width == 16) frame[kChannels[k].offset + 1] = static_cast<std::uint8_t>(u >> 8);
        }
        // Remember the steer as written, after prediction and delta, for the next prediction.
        o = v;
        v = ch[3];
        --run;
    }
}

} // namespace

std::optional<DemoReplay> DemoReplay::parse(std::span<const std::uint8_t> bytes, std::string* error) {
    if (bytes.size() < kMinFile) return refuse(error, "too small");
    // Widened to 64 bits for the range tests; the offset is tested against the size first, so the
    // subtraction below can't wrap.
    const std::uint64_t offset = rd32(bytes, 0);
    const std::uint64_t length = rd32(bytes, 4);
    if (offset < 16 || offset > bytes.size() || length > bytes.size() - offset) return refuse(error, "bad envelope");

    // The checks read the stored bytes complemented, so that a refusal allocates nothing.
    const auto stored = bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    if (stored.size() < kMinBody) return refuse(error, "not a version-3 VX2K replay");
    const auto word = [&stored](std::size_t at) { return ~rd32(stored, at); };
    const auto half = [&stored](std::size_t at) { return static_cast<std::uint16_t>(~rd16(stored, at)); };
    if (word(4) != kMagic || half(10) != 3)
        return refuse(error, "not a version-3 VX2K replay");
    if (word(6428) != 0) return refuse(error, "recorder mode is not a single input stream");
    const std::uint32_t count = word(6432);
    const std::uint64_t stream = word(6436);
    // The length counts from kStreamAt, so it includes the 8 bytes of count and length, and it is
    // rounded up to a multiple of 4: 13 needs 16 bytes.
    if (stream < 8 || kStreamAt + ((stream + 3) & ~std::uint64_t{3}) > stored.size())
        return refuse(error, "bad stream length");
    if (count > kMaxDemoFrames + 1) return refuse(error, "too many frames");

    std::vector<std::uint8_t> body(stored.size());
    std::transform(stored.begin(), stored.end(), body.begin(),
                   [](std::uint8_t b) { return static_cast<std::uint8_t>(~b); });
    const std::span<const std::uint8_t> b(body);
    DemoReplay r;
    r.header_value = rd32(b, 120);
    r.car_record.assign(body.begin() + kCarRecordAt, body.begin() + kCarRecordAt + kCarRecordSize);
    for (std::size_t i = 0; i < r.condition.size(); ++i) r.condition[i] = rd32(b, 1768 + 4 * i);
    r.value_a = rd32(b, 1800);
    r.grid_slot = rd32(b, 1804);
    r.pedal_style = b[1808];
    r.alt_pedals = r.pedal_style == 0;
    r.spec_option = b[1809];
    r.wheel_type = static_cast<std::int8_t>(b[1810]);
    r.entry_flag_a = b[1811] != 0;
    r.entry_flag_b = b[1812] != 0;
    BitReader in(b.subspan(kBitsAt));
    // A count of N holds N - 1 frames; the test also keeps a count of 0 from wrapping.
    if (count >= 2) decode(in, count - 1, r.frames);
    return r;
}

sim::exact::ThirdPadFrame DemoReplay::pad_frame(std::size_t i) const {
    sim::exact::ThirdPadFrame p;
    if (i >= frames.size()) return p;
    const DemoFrame& f = frames[i];
    p.present = f.flags();
    p.steer_kind = f.kind();
    p.shift = static_cast<std::uint8_t>(f.shift());
    p.steer = f.steer();
    // The casts keep the 16 bits as they are, so a recorded -1 comes out as 65535.
    p.cross = static_cast<std::uint16_t>(f.accel());
    p.square = static_cast<std::uint16_t>(f.brake());
    p.triangle = static_cast<std::uint16_t>(f.reverse());
    p.circle = static_cast<std::uint16_t>(f.handbrake());
    return p;
}

void DemoReplay::pad_bytes(std::size_t i, std::span<std::uint8_t, 16> out) const {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    if (i >= frames.size()) return;
    const auto& f = frames[i].bytes;
    out[0] = f[8];
    out[1] = f[7];
    out[2] = f[6];
    // Source offsets of the words in output order, written from byte 4 on: the brake word at 4
    // lands at 10. Byte 3 of the output stays 0.
    constexpr std::array<int, 6> from{0, 10, 2, 4, 12, 14};
    for (std::size_t k = 0; k < from.size(); ++k) {
        out[4 + 2 * k] = f[from[k]];
        out[5 + 2 * k] = f[from[k] + 1];
    }
}

sim::ControlInputs DemoReplay::inputs(std::size_t i) const {
    sim::ControlInputs in;
    in.alt_pedals = alt_pedals ? 1 : 0;
    if (i >= frames.size()) {
        in.steer_kind = 3;
        return in;
    }
    const DemoFrame& f = frames[i];
    in.steer_kind = f.kind();
    // 4096 is full scale: a steer of -2048 gives -0.5, and 6000 is held at 1. The pedals clamp at
    // 0 below, so a negative reading counts as released.
    in.steer = std::clamp(static_cast<float>(f.steer()) / 4096.0f, -1.0f, 1.0f);
    in.throttle = std::clamp(static_cast<float>(f.accel()) / 4096.0f, 0.0f, 1.0f);
    in.brake = std::clamp(static_cast<float>(f.brake()) / 4096.0f, 0.0f, 1.0f);
    in.shift_up = f.shift() > 0;
    in.shift_down = f.shift() < 0;
    return in;
}

sim::exact::Conductor demo_conductor(const std::string& label) {
    return !label.empty() && label[0] == 'L' ? sim::exact::Conductor::licence : sim::exact::Conductor::time_trial;
}

std::int32_t demo_start_type(const data::Event& event, sim::exact::Conductor conductor) {
    using sim::exact::Conductor;
    if (conductor == Conductor::time_trial || conductor == Conductor::free_run) return 3;
    if (conductor == Conductor::free_practice) return -1;
    const auto& record = event.record;
    // The size test has to come first, since the configuration is read from the record's bytes.
    if (record.size() >= sim::exact::kEventConfigBytes && sim::exact::race_config(record)[0] != 0) return -1;
    return record.size() >= kEventRecordSize ? record[499] : 2;
}

std::optional<sim::exact::RaceRecord> demo_record(const DemoReplay& replay, const data::Event& event,
                                                  const data::CarDatabase& database, std::uint64_t fingerprint,
                                                  std::uint32_t extra_frames, std::string* error) {
    using namespace sim::exact;
    // This check covers the fixed event offsets read below, up to byte 499.
    if (replay.car_record.size() < kEquipmentRecordSize || event.record.size() < kEventRecordSize) {
        if (error != nullptr) *error = "the demo's car record or its event record is short";
        return std::nullopt;
    }
    const auto& rec = event.record;
    RaceSetup setup;
    setup.laps = -1;
    setup.mode = demo_conductor(event.label);
    setup.event = rec;
    setup.course_category = exact_course_category(database, event.course);
    setup.start_type = demo_start_type(event, setup.mode);
    setup.start_seconds = rec[498];
    for (std::size_t i = 0; i < setup.licence_limits.size(); ++i) {
        const std::size_t at = 452 + 4 * i;
        // Each limit takes four bytes, minutes, seconds and a 16-bit count of milliseconds: 1, 23
        // and 456 give 83456.
        setup.licence_limits[i] = rec[at] * 60000u + rec[at + 1] * 1000u + rd16(rec, at + 2);
    }

    StartEntry entry;
    entry.equipment = equipment_image(replay.car_record);
    entry.record_tag = 1;
    entry.player = 1;
    entry.grid_slot = replay.grid_slot;
    entry.pedal_style = replay.pedal_style;
    entry.spec_option = replay.spec_option != 0 ? 1 : 0;
    entry.wheel_type = replay.wheel_type;
    entry.entry_flag_a = replay.entry_flag_a ? 1 : 0;
    entry.entry_flag_b = replay.entry_flag_b ? 1 : 0;
    // The stored words are float bit patterns and are taken over as bits, not converted as
    // integers.
    for (std::size_t i = 0; i < entry.condition.size(); ++i) entry.condition[i] = F(replay.condition[i]);
    entry.best_lap = kNoTime;
    setup.entries.push_back(entry);

    RaceRecord record = RaceRecord::of(setup, event.course);
    record.program_fingerprint = fingerprint;
    record.behaviour = sim::own_behaviour(sim::Program::ntsc_u);
    record.add_change({.frame = 0, .kind = 5, .car = 0});
    const std::size_t recorded = std::min<std::size_t>(replay.frames.size(), kMaxDemoFrames);
    // The extra frames get just the room that is left: with 1048570 recorded, a request for 10
    // adds 6. Since recorded is capped first, the subtraction can't wrap.
    const std::size_t total = recorded + std::min<std::size_t>(extra_frames, kMaxDemoFrames - recorded);
    for (std::size_t step = 0; step < total; ++step) {
        // Steps past the recorded ones get the empty frame pad_frame returns, which makes the
        // trailing frames.
        const ThirdPadFrame pad = replay.pad_frame(step);
        record.add_frame(std::span(&pad, 1));
    }
    return record;
}

} // namespace torv::race
