/*
 * Packs pad records into a bit string of changes and unpacks it again. Writer and reader run the
 * same loop over a held record `cur`: they predict its steering from the two steps before, correct
 * the members that differ from the prediction, then let the result run on for a counted number of
 * steps. Since the codes are differences from `cur`, both loops must predict, test flags and apply
 * deltas in the same order; a change on one side alone shifts the meaning of the bits after it.
 */
#include "game/race/flow/control_stream.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <cstdlib>

namespace kelv::replay {
namespace {

// The values do not give the coding order. Deltas follow the order of the `if` lines in
// encode_stream and read_stream, so 0x100 comes first, steering (0x002) fourth and the mail last.
constexpr std::uint32_t kButtonA = 0x100, kButtonB = 0x080, kSigned = 0x010, kSteering = 0x002, kButtonC = 0x001,
                        kThrottle = 0x004, kBrake = 0x008, kAnalog4 = 0x040, kAnalog5 = 0x020, kMail = 0x200;
// The largest magnitude the eight classes reach.
constexpr std::int64_t kMaxDelta = 10922 + (std::int64_t{1} << 15) - 1;

class BitWriter {
public:
    void bit(bool b) {
        // A new zero byte starts at each multiple of 8 bits and fills from its top bit down, so
        // the unused low bits of the last byte stay 0.
        if (used_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
        ++used_;
    }
    void bits(std::uint64_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;) bit(((value >> i) & 1) != 0);
    }
    // k one-bits, a zero, then k bits of remainder, where k is the largest with 2^k - 1 <= v. For
    // 5, k is 2 and the remainder 5 - 3 = 2, giving 110 10; for 0 it is the single bit 0.
    void count(std::uint64_t v) {
        unsigned k = 0;
        while (k < 63 && (std::uint64_t{1} << (k + 1)) - 1 <= v) ++k;
        for (unsigned i = 0; i < k; ++i) bit(true);
        bit(false);
        bits(v - ((std::uint64_t{1} << k) - 1), k);
    }
    // Codes d clamped to what the classes reach; returns the value coded.
    std::int64_t delta(std::int64_t d) {
        d = std::clamp(d, -kMaxDelta, kMaxDelta);
        const std::int64_t m = d < 0 ? -d : d;
        // Class c holds 2c + 1 magnitude bits above its base, and the next base starts where they
        // run out. For d = -50 the class is 3 (42 to 169), so the bits are 011, sign 1, then 8 in
        // seven bits.
        unsigned c = 0;
        while (c < 7 && kDeltaBases[c + 1] <= m) ++c;
        bits(c, 3);
        bit(d < 0);
        bits(static_cast<std::uint64_t>(m - kDeltaBases[c]), 2 * c + 1);
        return d;
    }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t used_ = 0;
};

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> b) : b_(b) {}
    bool bit() {
        const std::uint64_t i = pos_++;
        // Reading past the end gives zeros but still advances pos_, which is how within() can tell
        // afterwards. The zeros also end the loop in count(), so an exhausted stream cannot hang
        // it.
        if (i / 8 >= b_.size()) return false;
        return ((b_[i / 8] >> (7 - i % 8)) & 1) != 0;
    }
    std::uint64_t bits(unsigned n) {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) v = v << 1 | (bit() ? 1 : 0);
        return v;
    }
    // Nothing past 31 one-bits.
    std::optional<std::uint64_t> count() {
        unsigned k = 0;
        while (bit())
            if (++k > 31) return std::nullopt;
        return ((std::uint64_t{1} << k) - 1) + bits(k);
    }
    std::int64_t delta(const std::array<std::int32_t, 8>& bases) {
        const auto c = static_cast<unsigned>(bits(3));
        const bool negative = bit();
        // c comes from three bits, so it cannot leave the table. The bases are the caller's, and
        // values return unchanged only if they match the kDeltaBases the writer used.
        const std::int64_t m = std::int64_t{bases[c]} + static_cast<std::int64_t>(bits(2 * c + 1));
        return negative ? -m : m;
    }
    bool within() const { return pos_ <= b_.size() * 8; }

private:
    std::span<const std::uint8_t> b_;
    std::uint64_t pos_ = 0;
};

// Steering s1 continues in a straight line from s0: 100 then 130 predicts 160, and 3800 then 4000
// predicts 4096 after the clamp. Within 15 of centre it is held, so small offsets do not drift.
std::int16_t predict(std::int16_t s1, std::int16_t s0) {
    if (std::abs(s1) < 16) return s1;
    return static_cast<std::int16_t>(std::clamp(2 * static_cast<int>(s1) - s0, -4096, 4096));
}

// The sum is made in 64 bits and then narrowed, so a delta from a damaged stream wraps within T
// instead of overflowing.
template <typename T>
T add(T value, std::int64_t d) {
    return static_cast<T>(static_cast<std::int64_t>(value) + d);
}

// Called after the steering prediction, so 0x002 means the prediction missed, not that the
// steering moved. `unused` is not compared, as the full form has no code for it, and mail bytes
// past the length are ignored.
std::uint32_t flags_of(const PadRecord& r, const PadRecord& cur) {
    std::uint32_t f = 0;
    if (r.button_a != cur.button_a) f |= kButtonA;
    if (r.button_b != cur.button_b) f |= kButtonB;
    if (r.button_signed != cur.button_signed) f |= kSigned;
    if (r.steering != cur.steering) f |= kSteering;
    if (r.button_c != cur.button_c) f |= kButtonC;
    if (r.throttle != cur.throttle) f |= kThrottle;
    if (r.brake != cur.brake) f |= kBrake;
    if (r.analog_4 != cur.analog_4) f |= kAnalog4;
    if (r.analog_5 != cur.analog_5) f |= kAnalog5;
    bool mail = r.mail_length != cur.mail_length;
    for (std::size_t i = 0; i < std::min<std::size_t>(cur.mail_length, 16); ++i) mail = mail || r.mail[i] != cur.mail[i];
    if (mail) f |= kMail;
    return f;
}

} // namespace

std::vector<bool> count_code_bits(std::uint64_t value) {
    BitWriter w;
    w.count(value);
    std::vector<bool> out;
    unsigned k = 0;
    while (k < 63 && (std::uint64_t{1} << (k + 1)) - 1 <= value) ++k;
    // A code is 2k + 1 bits long: k ones, the zero and k remainder bits. The zero fill of the last
    // byte is left out.
    for (unsigned i = 0; i < 2 * k + 1; ++i) out.push_back(((w.bytes()[i / 8] >> (7 - i % 8)) & 1) != 0);
    return out;
}

std::vector<std::uint8_t> encode_stream(std::span<const PadRecord> pads, const std::optional<PadRecord>& final) {
    std::vector<PadRecord> list(pads.begin(), pads.end());
    // The coded list is one longer than the pads, because the reader hands its last record out as
    // `final`. Throttles 0, 0, 100 without a final are coded as 0, 0, 100, 100.
    if (final)
        list.push_back(*final);
    else if (!list.empty())
        list.push_back(list.back());

    BitWriter w;
    // What the reader holds: the writer codes against it, so both sides stay in step.
    PadRecord cur;
    std::int16_t before = 0;
    std::uint64_t run = 0;
    bool coded = false;
    for (std::size_t n = 0; n < list.size(); ++n) {
        const PadRecord& r = list[n];
        // `before` takes the steering as corrected in the last step, not the prediction, so the
        // next extrapolation starts from two values the reader also holds.
        const std::int16_t s1 = cur.steering;
        cur.steering = predict(s1, before);
        before = s1;
        const std::uint32_t f = flags_of(r, cur);
        // The first record is coded even when nothing changed, since the reader expects a flag
        // word before its first run. Later records that match the prediction only lengthen the
        // run; their steering may still be moving.
        if (n != 0 && f == 0) {
            ++run;
            continue;
        }
        // A run's length is known only when the next change arrives, so it is written just before
        // that change's flags, less the one step that carried the deltas.
        if (run != 0) w.count(run - 1);
        w.count(f);
        // `cur` moves by the value delta() returns, not the one asked for. If the clamp cut it,
        // the reader gets the same shortfall and the next comparison sees what remains.
        if (f & kButtonA) cur.button_a = add(cur.button_a, w.delta(int{r.button_a} - cur.button_a));
        if (f & kButtonB) cur.button_b = add(cur.button_b, w.delta(int{r.button_b} - cur.button_b));
        if (f & kSigned) cur.button_signed = add(cur.button_signed, w.delta(int{r.button_signed} - cur.button_signed));
        if (f & kSteering) cur.steering = add(cur.steering, w.delta(int{r.steering} - cur.steering));
        if (f & kButtonC) cur.button_c = add(cur.button_c, w.delta(int{r.button_c} - cur.button_c));
        if (f & kThrottle) cur.throttle = add(cur.throttle, w.delta(int{r.throttle} - cur.throttle));
        if (f & kBrake) cur.brake = add(cur.brake, w.delta(int{r.brake} - cur.brake));
        if (f & kAnalog4) cur.analog_4 = add(cur.analog_4, w.delta(int{r.analog_4} - cur.analog_4));
        if (f & kAnalog5) cur.analog_5 = add(cur.analog_5, w.delta(int{r.analog_5} - cur.analog_5));
        if (f & kMail) {
            w.count(r.mail_length);
            cur.mail_length = r.mail_length;
            // A length above 16 is kept as it is, but only the 16 bytes that exist get a delta.
            for (std::size_t i = 0; i < std::min<std::size_t>(r.mail_length, 16); ++i)
                cur.mail[i] = add(cur.mail[i], w.delta(int{r.mail[i]} - cur.mail[i]));
        }
        run = 1;
        coded = true;
    }
    if (coded) {
        // The last run has no following change to write it, so it is closed here. The reader stops
        // by record count and does not read the extra zero bit, which can still add a byte to the
        // size.
        w.count(run - 1);
        w.bit(false);
    }
    std::vector<std::uint8_t>& bits = w.bytes();
    // The stated size leaves the padding out: 5 bytes of bits give size 13 in 16 bytes, and
    // read_stream rounds 13 up to 16 for `consumed`.
    const std::uint64_t size = 8 + bits.size();
    std::vector<std::uint8_t> out;
    out.reserve(size + 3);
    torv::put_u32(out, static_cast<std::uint32_t>(list.size()));
    torv::put_u32(out, static_cast<std::uint32_t>(size));
    out.insert(out.end(), bits.begin(), bits.end());
    while (out.size() % 4 != 0) out.push_back(0);
    return out;
}

std::array<std::uint8_t, 32> pad_bytes(const PadRecord& r) {
    std::array<std::uint8_t, 32> out{};
    // Shifts fix the low byte first whatever the host's byte order.
    const auto put16 = [&](std::size_t at, std::int16_t v) {
        out[at] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF);
        out[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    };
    out[0] = r.button_a;
    out[1] = r.button_b;
    out[2] = static_cast<std::uint8_t>(r.button_signed);
    out[3] = r.mail_length;
    put16(4, r.steering);
    out[6] = r.unused;
    out[7] = r.button_c;
    put16(8, r.throttle);
    put16(10, r.brake);
    put16(12, r.analog_4);
    put16(14, r.analog_5);
    std::copy(r.mail.begin(), r.mail.end(), out.begin() + 16);
    return out;
}

std::optional<ControlStream> read_stream(std::span<const std::uint8_t> bytes, const std::array<std::int32_t, 8>& bases,
                                         std::uint64_t* consumed, StreamForm form) {
    const bool forelap = form == StreamForm::forelap;
    if (bytes.size() < 8) return std::nullopt;
    const std::uint32_t count = torv::rd32(bytes, 0);
    const std::uint64_t size = torv::rd32(bytes, 4);
    if (size < 8 || size > bytes.size() || count > kMaxStreamRecords) return std::nullopt;
    BitReader r(bytes.subspan(8, static_cast<std::size_t>(size - 8)));
    ControlStream s;
    s.count = count;
    // The count is only a claim by the stream, so the reservation is also bounded by its size; the
    // vector still grows if a few bits cover many records.
    if (count > 0) s.pads.reserve(std::min<std::size_t>(count - 1, 4 * (size + 1)));
    PadRecord cur;
    std::int16_t before = 0;
    std::uint64_t pending = 0;
    for (std::uint32_t n = 1; n <= count; ++n) {
        const std::int16_t s1 = cur.steering;
        cur.steering = predict(s1, before);
        before = s1;
        if (pending == 0) {
            const auto f = r.count();
            if (!f) return std::nullopt;
            if (*f & kButtonA) cur.button_a = add(cur.button_a, r.delta(bases));
            if (*f & kButtonB) cur.button_b = add(cur.button_b, r.delta(bases));
            if (*f & kSigned) cur.button_signed = add(cur.button_signed, r.delta(bases));
            if (*f & kSteering) cur.steering = add(cur.steering, r.delta(bases));
            if ((*f & kButtonC) && forelap) {
                // Byte 6 is the low half and byte 7 the high half, so a carry crosses between
                // them: 0x00FF plus 1 leaves unused 0 and button_c 1.
                const auto both = static_cast<std::uint16_t>(cur.unused | cur.button_c << 8);
                const auto sum = static_cast<std::uint16_t>(add(static_cast<std::int16_t>(both), r.delta(bases)));
                cur.unused = static_cast<std::uint8_t>(sum & 0xFF);
                cur.button_c = static_cast<std::uint8_t>(sum >> 8);
            } else if (*f & kButtonC) {
                cur.button_c = add(cur.button_c, r.delta(bases));
            }
            if (*f & kThrottle) cur.throttle = add(cur.throttle, r.delta(bases));
            if (*f & kBrake) cur.brake = add(cur.brake, r.delta(bases));
            if (*f & kAnalog4) cur.analog_4 = add(cur.analog_4, r.delta(bases));
            if (*f & kAnalog5) cur.analog_5 = add(cur.analog_5, r.delta(bases));
            if ((*f & kMail) && !forelap) {
                const auto length = r.count();
                if (!length) return std::nullopt;
                cur.mail_length = static_cast<std::uint8_t>(*length);
                for (std::uint64_t i = 0; i < std::min<std::uint64_t>(*length, 16); ++i)
                    cur.mail[i] = add(cur.mail[i], r.delta(bases));
            }
            const auto copies = r.count();
            if (!copies) return std::nullopt;
            // Counts the coded step itself too, so it is at least 1 here and the decrement at the
            // loop's end cannot wrap.
            pending = *copies + 1;
        }
        if (!forelap) cur.unused = 0;
        // Running out of bits does not refuse the stream: the remaining pads are still filled from
        // zero bits, and only `final` is withheld.
        if (n < count)
            s.pads.push_back(cur);
        else if (r.within() && !forelap)
            s.final = cur;
        --pending;
    }
    if (consumed) *consumed = (size + 3) / 4 * 4;
    return s;
}

} // namespace kelv::replay
