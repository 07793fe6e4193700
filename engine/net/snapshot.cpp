/*
 * Packs a car snapshot into a compact byte message and reads it back with checks. Writer and
 * reader visit the motion fields through the same two helpers, so their order agrees; the other
 * fields are listed by hand in both and must be changed together. Up to three pad inputs follow
 * the motion, with repeats shortened to one byte. A snapshot counts as valid only if it was read
 * completely and its motion holds finite numbers.
 */
#include "engine/net/snapshot.h"

#include "engine/base/bytes.h"

#include <algorithm>

namespace torv::net {

std::array<ee::F, 14> motion_words(const CarMotion& m) {
    return {m.pos[0], m.pos[1], m.pos[2], m.vel[0], m.vel[1], m.vel[2], m.heading,
            m.pitch,  m.roll,   m.yaw_rate, m.omega, m.steer_cmd, m.axle_speed[0], m.axle_speed[1]};
}

// An exponent field of all ones marks infinity or NaN in single precision.
bool has_non_finite(const CarMotion& motion) {
    const auto words = motion_words(motion);
    return std::any_of(words.begin(), words.end(), [](ee::F w) { return ee::exponent_field(w) == 0xFFu; });
}

namespace {

// The order of the calls is the order on the wire. A word added here also belongs in motion_words,
// or read_snapshot will not check it.
template <class M, class F>
void each_word(M& m, F&& f) {
    for (auto& w : m.pos) f(w);
    for (auto& w : m.vel) f(w);
    f(m.heading), f(m.pitch), f(m.roll), f(m.yaw_rate), f(m.omega), f(m.steer_cmd);
    for (auto& w : m.axle_speed) f(w);
}

template <class M, class F>
void each_quantised(M& m, F&& f) {
    f(m.pitch_rate_q), f(m.roll_rate_q);
    for (auto& q : m.rim_speed_q) f(q);
    for (auto& q : m.susp_q) f(q);
}

// The snapshot's bytes gathered on the stack, then appended at once.
struct Bytes {
    // The extra space covers three inputs at their largest, 12 bytes each: two single bytes and
    // five 16-bit values. The put methods rely on this size, so new fields must be counted in it.
    std::array<std::uint8_t, kSnapshotBytes + 3 * 12> b{};
    std::size_t n = 0;
    void u8_(std::uint8_t v) { b[n++] = v; }
    void u16_(std::uint16_t v) { put_le16_at(b, n, v), n += 2; }
    void u32_(std::uint32_t v) { put_le32_at(b, n, v), n += 4; }
};

// Shift takes two bits, 1 for up and 3 for down, so only its sign survives. With modes 2, a
// downshift and aux_a set, the flags are 0x02 | 0x30 | 0x40 = 0x72. The two aux values are written
// only when not zero, and their flag bits tell the reader.
void write_input(Bytes& w, const PadInput& in) {
    std::uint8_t flags = in.modes & 0x0F;
    if (in.shift > 0) flags |= 0x10;
    else if (in.shift < 0) flags |= 0x30;
    if (in.aux_a != 0) flags |= 0x40;
    if (in.aux_b != 0) flags |= 0x80;
    w.u8_(in.buttons & 0x1F);
    w.u8_(flags);
    w.u16_(static_cast<std::uint16_t>(in.steer));
    w.u16_(in.throttle);
    w.u16_(in.brake);
    if (in.aux_a != 0) w.u16_(in.aux_a);
    if (in.aux_b != 0) w.u16_(in.aux_b);
}

} // namespace

void write_snapshot(Writer& out, const CarSnapshot& s) {
    Bytes w;
    w.u8_(s.car);
    w.u32_(s.counter);
    w.u32_(static_cast<std::uint32_t>(s.tick));
    w.u8_(static_cast<std::uint8_t>((s.rev_limit ? 1 : 0) | (s.jumped ? 2 : 0)));
    w.u8_(s.laps);
    const CarEntry& e = s.entry;
    // For example, pedal_style 2, steer_mode 3 and tcs without asm_ give 2 | 24 | 0x80 = 0x9A.
    w.u8_(static_cast<std::uint8_t>((e.pedal_style & 7) | (e.steer_mode & 7) << 3 | (e.asm_ ? 0x40 : 0) |
                                    (e.tcs ? 0x80 : 0)));
    w.u8_(static_cast<std::uint8_t>((e.control & 3) | (e.driver_kind & 15) << 2));
    each_word(s.motion, [&](const ee::F& word) { w.u32_(word.bits); });
    each_quantised(s.motion, [&](const std::int16_t& q) { w.u16_(static_cast<std::uint16_t>(q)); });
    w.u8_(s.motion.gear);
    w.u8_(s.motion.clutch);
    const std::size_t n = std::min<std::size_t>(s.input_count, 3);
    w.u8_(static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        // The mark 0xFF cannot be mistaken for an input, whose first byte is at most 0x1F.
        if (i > 0 && s.inputs[i] == s.inputs[i - 1]) w.u8_(0xFF);
        else write_input(w, s.inputs[i]);
    }
    out.room(w.n);
    out.data.insert(out.data.end(), w.b.begin(), w.b.begin() + static_cast<std::ptrdiff_t>(w.n));
}

// On false, s may be partly filled and must not be used. Running out of bytes shows in r.ok, which
// is checked once at the end.
bool read_snapshot(Reader& r, CarSnapshot& s) {
    s = CarSnapshot{};
    s.car = r.u8_();
    s.counter = r.u32_();
    s.tick = static_cast<std::int32_t>(r.u32_());
    const std::uint8_t bits = r.u8_();
    s.rev_limit = (bits & 1) != 0;
    s.jumped = (bits & 2) != 0;
    s.laps = r.u8_();
    const std::uint8_t entry = r.u8_();
    s.entry.pedal_style = entry & 7;
    s.entry.steer_mode = (entry >> 3) & 7;
    s.entry.asm_ = (entry & 0x40) != 0;
    s.entry.tcs = (entry & 0x80) != 0;
    const std::uint8_t control = r.u8_();
    s.entry.control = control & 3;
    s.entry.driver_kind = (control >> 2) & 15;
    each_word(s.motion, [&](ee::F& word) { word = r.u32_(); });
    each_quantised(s.motion, [&](std::int16_t& q) { q = static_cast<std::int16_t>(r.u16_()); });
    s.motion.gear = r.u8_();
    s.motion.clutch = r.u8_();
    const std::uint8_t n = r.u8_();
    // Checked before the loop, because the count indexes the inputs.
    if (n > 3) return false;
    static constexpr std::int8_t kShift[4] = {0, 1, -2, -1};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t first = r.u8_();
        if (i > 0 && first == 0xFF) {
            s.inputs[i] = s.inputs[i - 1];
            continue;
        }
        // This also rejects a repeat mark on the first input, which has nothing to repeat.
        if (first > 31) return false;
        PadInput& in = s.inputs[i];
        in.buttons = first;
        const std::uint8_t flags = r.u8_();
        in.modes = flags & 0x0F;
        in.shift = kShift[(flags >> 4) & 3];
        in.steer = static_cast<std::int16_t>(r.u16_());
        in.throttle = r.u16_();
        in.brake = r.u16_();
        if (flags & 0x40) in.aux_a = r.u16_();
        if (flags & 0x80) in.aux_b = r.u16_();
    }
    s.input_count = n;
    return r.ok && !has_non_finite(s.motion);
}

} // namespace torv::net
