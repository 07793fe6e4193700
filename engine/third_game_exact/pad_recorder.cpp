/*
 * Codes pad frames as bits against a predicted reference and decodes them with the same
 * prediction. The bit position lives in ControlRecorder, so a BitWriter or BitReader made for one
 * frame goes on where the last one stopped, even inside a byte. write and read mirror each other,
 * and each calls predict once per frame on an open recorder, so changing one side alone breaks the
 * stream. The order is bind, rewind, then writes and close, or reads.
 */
#include "engine/third_game_exact/pad_recorder.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <optional>

namespace torv::sim::exact {

namespace {

// signed_byte serves the shift byte: 255 reads as -1, so going from 0 to 255 is a difference of
// -1.
enum class Kind : std::uint8_t { unsigned_byte, signed_byte, word };

struct Field {
    std::uint16_t mask;
    std::uint8_t offset;
    Kind kind;
};

// In coding order.
constexpr Field kFields[] = {
    {0x100, 0, Kind::unsigned_byte}, {0x080, 1, Kind::unsigned_byte}, {0x010, 2, Kind::signed_byte},
    {0x002, 4, Kind::word},          {0x001, 6, Kind::word},          {0x004, 8, Kind::word},
    {0x008, 10, Kind::word},         {0x040, 12, Kind::word},         {0x020, 14, Kind::word},
};

// Smallest magnitude of each difference class. Class k has 2k + 1 payload bits, so the next base
// lies 2^(2k+1) higher: 2 + 8 = 10, 10 + 32 = 42. The last class ends at 10922 + 32767 = 43689,
// kPadLargestDifference.
constexpr std::array<int, 8> kBase = {0, 2, 10, 42, 170, 682, 2730, 10922};

// A count code never needs more than 31 leading ones: every count fits in 32 bits.
constexpr int kLongestCount = 31;

int word_at(const RawPad& raw, std::size_t at) { return ByteView(raw).i16(at); }

int field_of(const RawPad& raw, const Field& f) {
    switch (f.kind) {
    case Kind::unsigned_byte: return raw[f.offset];
    case Kind::signed_byte: return static_cast<std::int8_t>(raw[f.offset]);
    default: return word_at(raw, f.offset);
    }
}

// Adds d to the field, wrapping in its width.
void add_to_field(RawPad& raw, const Field& f, int d) {
    if (f.kind == Kind::word) put_le16_at(raw, f.offset, static_cast<std::uint16_t>(word_at(raw, f.offset) + d));
    else raw[f.offset] = static_cast<std::uint8_t>(raw[f.offset] + d);
}

// Equal values are equal bytes.
bool same_field(const RawPad& a, const RawPad& b, const Field& f) {
    return a[f.offset] == b[f.offset] && (f.kind != Kind::word || a[f.offset + 1u] == b[f.offset + 1u]);
}

void copy_field(RawPad& to, const RawPad& from, const Field& f) {
    to[f.offset] = from[f.offset];
    if (f.kind == Kind::word) to[f.offset + 1u] = from[f.offset + 1u];
}

// Replaces the reference steer by a straight-line guess: after 100 and 130 it expects 160. Below
// 16 in magnitude the last value itself is the guess. Repeated frames need the call too, since
// prev_steer feeds the next guess.
void predict(ControlRecorder& r) {
    const int cur = word_at(r.ref, 4);
    const int p = r.prev_steer;
    r.prev_steer = cur;
    if (std::abs(cur) >= 16) put_le16_at(r.ref, 4, static_cast<std::uint16_t>(std::clamp(2 * cur - p, -4096, 4096)));
}

// The in-span bytes of a little-endian u32 at `at`; the rest are dropped.
void store_u32(std::span<std::uint8_t> store, std::uint64_t at, std::uint32_t value) {
    std::array<std::uint8_t, 4> le{};
    put_le32_at(le, 0, value);
    for (std::size_t i = 0; i < le.size(); ++i)
        if (at + i < store.size()) store[at + i] = le[i];
}

class BitWriter {
public:
    BitWriter(ControlRecorder& r, std::span<std::uint8_t> store) : r_(r), store_(store) {}

    void bits(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1u);
    }
    // Sends k ones, a zero and the low k bits of n, where k is the index of its top bit: 5 becomes
    // 110 01 and 1 a single 0. Zero has no code of its own and goes out as 1.
    void count(std::uint32_t n) {
        n = std::max(n, 1u);
        const int k = std::bit_width(n) - 1;
        for (int i = 0; i < k; ++i) bit(1);
        bit(0);
        bits(n - (1u << k), k);
    }
    // Sends the class, the sign and the offset from the class base: -13 is in class 2 (base 10)
    // and gives 010, 1, 00011. The caller must keep the magnitude within kPadLargestDifference.
    void difference(int d) {
        const int m = std::abs(d);
        int k = 7;
        while (kBase[k] > m) --k;
        bits(static_cast<std::uint32_t>(k), 3);
        bit(d < 0 ? 1 : 0);
        bits(static_cast<std::uint32_t>(m - kBase[k]), 2 * k + 1);
    }

private:
    void bit(std::uint32_t b) {
        r_.acc = static_cast<std::uint8_t>(r_.acc | b << (7 - r_.bits));
        // Storing the byte after each bit makes a final flush unnecessary.
        if (r_.pos < store_.size()) store_[r_.pos] = r_.acc;
        if (++r_.bits == 8) {
            ++r_.pos;
            r_.acc = 0;
            r_.bits = 0;
        }
    }

    ControlRecorder& r_;
    std::span<std::uint8_t> store_;
};

class BitReader {
public:
    BitReader(ControlRecorder& r, std::span<const std::uint8_t> store) : r_(r), store_(store) {}

    std::uint32_t bits(int count) {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) v = v << 1 | bit();
        return v;
    }
    // Nothing for a code with more leading ones than any count needs.
    std::optional<std::uint32_t> count() {
        int k = 0;
        while (bit() == 1)
            if (++k > kLongestCount) return std::nullopt;
        // With k at its limit of 31 the sum stays below 2^32, so the cast loses nothing.
        return static_cast<std::uint32_t>((std::uint64_t{1} << k) + bits(k));
    }
    int difference() {
        const int k = static_cast<int>(bits(3));
        const bool negative = bit() == 1;
        const int d = kBase[k] + static_cast<int>(bits(2 * k + 1));
        return negative ? -d : d;
    }

private:
    std::uint32_t bit() {
        if (r_.bits == 0) r_.acc = r_.pos < store_.size() ? store_[r_.pos] : 0;
        const std::uint32_t b = (r_.acc >> (7 - r_.bits)) & 1u;
        if (++r_.bits == 8) {
            ++r_.pos;
            r_.bits = 0;
        }
        return b;
    }

    ControlRecorder& r_;
    std::span<const std::uint8_t> store_;
};

std::uint32_t slot_header(bool later) { return later ? kPadLaterSlotHeader : kPadSlotHeader; }
std::uint32_t slot_capacity(bool later) { return later ? kPadLaterSlotCapacity : kPadSlotCapacity; }

} // namespace

void ControlRecorder::bind(std::uint32_t header_at, std::uint32_t capacity_bytes) {
    start = header_at + 8;
    header = header_at;
    capacity = capacity_bytes;
    bound = true;
}

void ControlRecorder::rewind() {
    pos = start;
    acc = 0;
    bits = 0;
    prev_steer = 0;
    frames = 0;
    run = 0;
    ref = {};
    closed = !bound;
    written = false;
}

void ControlRecorder::write(std::span<std::uint8_t> store, const RawPad& frame) {
    if (closed) {
        ref = frame;
        return;
    }
    predict(*this);
    written = true;
    std::uint32_t mask = 0;
    for (const Field& f : kFields)
        if (!same_field(frame, ref, f)) mask |= f.mask;
    // The first frame is coded even if it equals the zero reference, so the stream always opens
    // with a mask.
    if (frames++ != 0 && mask == 0) {
        ++run;
        ref = frame;
        return;
    }
    BitWriter out(*this, store);
    // This count belongs to the previous coded frame and is known only now; the reader takes it
    // right after that frame's differences. The mask goes out plus one because a count cannot be
    // zero.
    if (run != 0) out.count(run);
    out.count(mask + 1);
    RawPad coded = frame;
    for (const Field& f : kFields) {
        if ((mask & f.mask) == 0) continue;
        int d = field_of(coded, f) - field_of(ref, f);
        // Only words can differ this much: 30000 to -30000 is -60000, cut to -43689, so -13689 is
        // coded and kept as the reference.
        if (std::abs(d) > kPadLargestDifference) {
            d = std::clamp(d, -kPadLargestDifference, kPadLargestDifference);
            copy_field(coded, ref, f);
            add_to_field(coded, f, d);
        }
        out.difference(d);
        copy_field(ref, coded, f);
    }
    // A coded frame stays under 32 bytes and the end code within 8, so with the 8 header bytes the
    // next frame still fits after this test has passed.
    if (std::uint64_t{pos - start} + 64 >= capacity) close(store);
    run = 1;
    ref = coded;
}

void ControlRecorder::close(std::span<std::uint8_t> store) {
    if (!closed && written) {
        BitWriter out(*this, store);
        // A count of 1 is a mask of zero, which ends the code.
        out.count(run);
        out.count(1);
        store_u32(store, header, frames);
        store_u32(store, std::uint64_t{header} + 4, pos - start + 8);
    }
    closed = true;
}

std::uint32_t ControlRecorder::header_frames(std::span<const std::uint8_t> store) const {
    std::array<std::uint8_t, 4> le{};
    for (std::size_t i = 0; i < le.size(); ++i)
        if (std::uint64_t{header} + i < store.size()) le[i] = store[header + i];
    return rd32(le, 0);
}

RawPad ControlRecorder::read(std::span<const std::uint8_t> store) {
    if (closed) return ref;
    // With 3 in the header, reads 1 and 2 decode and read 3 closes.
    if (++frames >= header_frames(store)) {
        ref = {};
        closed = true;
        return ref;
    }
    predict(*this);
    if (run > 0) {
        --run;
        return ref;
    }
    BitReader in(*this, store);
    const auto mask = in.count();
    if (mask) {
        for (const Field& f : kFields)
            if (((*mask - 1) & f.mask) != 0) add_to_field(ref, f, in.difference());
        if (const auto repeats = in.count()) {
            // The count includes the coded frame itself, so one is taken off to leave the repeats.
            run = *repeats - 1;
            return ref;
        }
    }
    ref = {};
    closed = true;
    return ref;
}

void ControlRecorder::seek(std::span<const std::uint8_t> store, std::uint32_t n, bool keep) {
    if (!keep) rewind();
    // A closed recording reads its last frame without change: stop there.
    for (std::uint32_t i = 0; i < n && !closed; ++i) read(store);
}

void ControlManager::bind_pool(int pool_number) {
    pool = pool_number;
    if (mode != 0) {
        base = 0;
        recorder.bind(slot_header(later), slot_capacity(later));
    } else {
        recorder.bind(0, kPadPoolCapacity);
    }
}

void ControlManager::bind_store(std::uint32_t slot) {
    // Slots lie 32768 bytes apart: slot 2 starts at 65536.
    base = slot << 15;
    recorder.bind(base + slot_header(later), slot_capacity(later));
}

void ControlManager::restart() {
    if (mode == 1) {
        base = 0;
        restart_words[0] = 0;
        restart_words[1] = 0;
        recorder.bind(slot_header(later), slot_capacity(later));
    }
    // Must follow the bind, because rewind copies start into the position.
    recorder.rewind();
}

bool later_store(const Behaviour& behaviour) {
    return static_cast<std::uint8_t>(behaviour.follows(Rule::pad_recorder)) >= 3;
}

} // namespace torv::sim::exact
