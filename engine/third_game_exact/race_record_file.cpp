/*
 * Turns a race record into bytes and back. Writer and Reader handle the basic little-endian
 * numbers, each put function has a get function that must read the same fields in the same order,
 * and `serialize` and `parse` string them together. Nothing in the stream names a field, so one
 * field added, dropped or moved on one side shifts everything after it. The reader also takes
 * older versions, which is why the version is passed down to the parts that changed, and it throws
 * on counts beyond their limits instead of returning a partial record.
 */
#include "engine/third_game_exact/race_record_file.h"

#include "engine/base/error.h"
#include "engine/third_game_exact/race_record.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace torv::sim::exact {
namespace record_file {

namespace {

[[noreturn]] void fail(const char* what) { throw FormatError(std::string("race record: ") + what); }

} // namespace

void Writer::u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
}

// Lowest byte first, whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
void Writer::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Writes seven bits a byte, lowest first, with the top bit set while more follow. 300 becomes AC
// 02: its low seven bits are 0x2C plus the flag, and the 2 left over ends it. Values below 128
// take one byte, the largest take five.
void Writer::var(std::uint32_t v) {
    while (v >= 0x80) {
        u8(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    u8(static_cast<std::uint8_t>(v));
}

// The bounds check for all the numbers, since the wider reads are built from this one.
std::uint8_t Reader::u8() {
    if (at >= in.size()) throw FormatError("race record truncated");
    return in[at++];
}

std::uint16_t Reader::u16() {
    // The low byte is read in a statement of its own, because the operands of | may be evaluated
    // in either order.
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
}

std::uint32_t Reader::u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(u8()) << (8 * i);
    return v;
}

std::uint64_t Reader::u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(u8()) << (8 * i);
    return v;
}

std::uint32_t Reader::var() {
    // 64 bits wide, as the fifth byte is shifted by 28 and can reach past bit 31.
    std::uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
        const std::uint8_t b = u8();
        v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return static_cast<std::uint32_t>(v);
    }
    // Reached when the fifth byte still says that more follow. `fail` does not return, so no value
    // is needed here.
    fail("bad number");
}

// Returns a view into the input, not a copy, so it is valid only as long as the input is. The
// length is compared with what is left while still 64 bits wide, before it is narrowed or added to
// the position.
std::span<const std::uint8_t> Reader::bytes(std::uint64_t n) {
    if (n > left()) throw FormatError("race record truncated");
    const auto s = in.subspan(at, static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(n);
    return s;
}

std::array<std::uint32_t, 5> get_splits(Reader& r) {
    std::array<std::uint32_t, 5> s{kNoTime, kNoTime, kNoTime, kNoTime, kNoTime};
    for (auto& w : s) w = r.u32();
    return s;
}

// Unpacks `count` frames. A mask byte says which of the eight fields differ from the previous
// frame, and their new values follow; a mask of 0 is followed by the number of times the previous
// frame repeats. Starting from a default frame, 08 10 00 00 03 gives one frame with steer 16 and
// then three more like it. `emit` gets a reference to a frame that later steps change, so it has
// to copy what it keeps.
void decode_pad_runs(std::span<const std::uint8_t> code, std::uint32_t count,
                     const std::function<void(const ThirdPadFrame&, std::uint32_t)>& emit) {
    Reader r{code};
    ThirdPadFrame prev;
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint8_t m = r.u8();
        if (m == 0) {
            const std::uint32_t run = r.var();
            // The run is compared with what remains, not added to `done` first, so a huge run
            // cannot wrap the sum.
            if (run == 0 || run > count - done) fail("bad frame run");
            emit(prev, run);
            done += run;
            continue;
        }
        if (m & 0x01) prev.present = r.u8();
        if (m & 0x02) prev.steer_kind = r.u8();
        if (m & 0x04) prev.shift = r.u8();
        if (m & 0x08) prev.steer = static_cast<std::int16_t>(r.u16());
        if (m & 0x10) prev.cross = r.u16();
        if (m & 0x20) prev.square = r.u16();
        if (m & 0x40) prev.triangle = r.u16();
        if (m & 0x80) prev.circle = r.u16();
        emit(prev, 1);
        ++done;
    }
    if (r.left() != 0) fail("frames past the end");
}

// Builds the list a record holds for one car. `budget` is shared by successive calls and lowered
// by the frames actually stored, so many short codes with long runs cannot add up to unlimited
// memory. Trailing empty frames are dropped, which changes nothing for RaceRecord::pad.
std::vector<ThirdPadFrame> decode_pads(std::span<const std::uint8_t> code, std::uint32_t count, std::uint64_t& budget) {
    std::vector<ThirdPadFrame> list;
    // Empty frames wait here until a non-empty one follows, so trailing ones cost nothing.
    std::uint64_t pending = 0;
    decode_pad_runs(code, count, [&](const ThirdPadFrame& f, std::uint32_t n) {
        if (f.empty()) {
            pending += n;
            return;
        }
        // The waiting empty frames are paid for together with the new ones: 100 empty frames and
        // then a run of 3 cost 103. The test comes before the list grows.
        const std::uint64_t add = pending + n;
        if (add > budget) fail("bad frame count");
        budget -= add;
        list.resize(list.size() + static_cast<std::size_t>(pending));
        list.insert(list.end(), n, f);
        pending = 0;
    });
    return list;
}

std::vector<ThirdPadFrame> decode_pads(std::span<const std::uint8_t> code, std::uint32_t count) {
    std::uint64_t budget = kRecordFrameCap;
    return decode_pads(code, count, budget);
}

// Packs `count` frames in the form decode_pad_runs reads, asking `frame` only for indices below
// both `stored` and `count`.
void encode_pads(Writer& w, std::uint32_t count, const std::function<ThirdPadFrame(std::uint32_t)>& frame,
                 std::uint32_t stored) {
    ThirdPadFrame prev;
    std::uint32_t run = 0;
    // Writes the waiting run. It has to go out before the next changed frame and once more at the
    // end, or the repeats would be lost or land in the wrong place.
    const auto flush = [&] {
        if (run == 0) return;
        w.u8(0);
        w.var(run);
        run = 0;
    };
    const auto put = [&](const ThirdPadFrame& f) {
        // Equality has to cover the same eight fields as the mask below. A frame that compared
        // unequal but gave a mask of 0 would be read back as the start of a run.
        if (f == prev) {
            ++run;
            return;
        }
        flush();
        std::uint8_t m = 0;
        if (f.present != prev.present) m |= 0x01;
        if (f.steer_kind != prev.steer_kind) m |= 0x02;
        if (f.shift != prev.shift) m |= 0x04;
        if (f.steer != prev.steer) m |= 0x08;
        if (f.cross != prev.cross) m |= 0x10;
        if (f.square != prev.square) m |= 0x20;
        if (f.triangle != prev.triangle) m |= 0x40;
        if (f.circle != prev.circle) m |= 0x80;
        w.u8(m);
        if (m & 0x01) w.u8(f.present);
        if (m & 0x02) w.u8(f.steer_kind);
        if (m & 0x04) w.u8(f.shift);
        if (m & 0x08) w.u16(static_cast<std::uint16_t>(f.steer));
        if (m & 0x10) w.u16(f.cross);
        if (m & 0x20) w.u16(f.square);
        if (m & 0x40) w.u16(f.triangle);
        if (m & 0x80) w.u16(f.circle);
        prev = f;
    };
    const std::uint32_t listed = std::min(stored, count);
    for (std::uint32_t i = 0; i < listed; ++i) put(frame(i));
    // Past the list every frame is empty.
    if (listed < count) {
        // The first empty frame goes through `put`, as it may differ from the last listed one; the
        // others repeat it and are just counted. With 10 frames of which 6 are listed, one is put
        // and 3 are added to the run.
        put(ThirdPadFrame{});
        run += count - listed - 1;
    }
    flush();
}

// Finds the stretches of the store worth writing, as offset and length pairs. Zeros outside them
// are left out, and get_recorders clears the store to make up for that.
std::vector<std::pair<std::uint32_t, std::uint32_t>> store_blocks(std::span<const std::uint8_t> store) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;
    const std::size_t n = store.size();
    std::size_t i = 0;
    while (i < n) {
        if (store[i] == 0) {
            ++i;
            continue;
        }
        std::size_t last = i;
        std::size_t j = i + 1;
        // Nonzero bytes at most kBlockGap apart share a block, zeros between them included. If the
        // gap were 4, the bytes 5 0 0 7 would make one block of length 4. `last` marks the latest
        // nonzero byte, so a block does not end in zeros.
        while (j < n && j - last <= kBlockGap) {
            if (store[j] != 0) last = j;
            ++j;
        }
        blocks.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(last - i + 1));
        i = last + 1;
    }
    return blocks;
}

Snapshot get_snapshot(Reader& r, const Behaviour& behaviour, std::uint32_t version) {
    Snapshot s;
    s.units = r.u8();
    s.phase = r.u8();
    s.input = r.u32();
    s.input_delta = r.u32();
    s.fraction = F{r.u32()};
    s.time = r.u32();
    s.car = Car{};
    // The behaviour comes from the record's head, not from the snapshot's own bytes, and is set
    // before the image is loaded.
    s.car.emulation = behaviour;
    load_image(s.car, r.bytes(kImageSize));
    const std::uint8_t flags = r.u8();
    // Bit 1 says a body follows and bit 2 says the later fields do. With both set the later fields
    // come first, the reverse of the bit order.
    if (flags > 3) fail("bad snapshot flags");
    if (flags & 2) {
        s.car.later.ratio = F{r.u32()};
        const auto b = r.bytes(s.car.later.special.size());
        std::copy(b.begin(), b.end(), s.car.later.special.begin());
    }
    if (flags & 1) {
        for (int g = 0; g < kBodyGroups; ++g) {
            std::uint32_t* words = s.body.data() + g * kBodyGroupWords;
            for (int k = 0; k < 9; ++k) words[k] = r.u32();
            // Word 9 of a group takes one byte in the file and comes back as 0 or 1; the other
            // fifteen are full words.
            words[9] = r.u8() != 0 ? 1 : 0;
            for (int k = 10; k < 16; ++k) words[k] = r.u32();
        }
        s.has_body = true;
    }
    // Older snapshots lack this byte, so reading it would take the first byte of whatever comes
    // next. The shift bit counts only when the first bit is set.
    if (version >= 6) {
        const std::uint8_t e = r.u8();
        if (e & 1) {
            s.car.electric.on = 1;
            s.car.electric.shift_held = (e & 2) ? 1 : 0;
            s.car.electric.max_torque = F{r.u32()};
            s.car.electric.power = F{r.u32()};
        }
    }
    return s;
}

void put_snapshot(Writer& w, const Snapshot& s) {
    w.u8(s.units);
    w.u8(s.phase);
    w.u32(s.input);
    w.u32(s.input_delta);
    w.u32(s.fraction.bits);
    w.u32(s.time);
    std::vector<std::uint8_t> image(kImageSize, 0);
    store_image(s.car, image);
    w.bytes(image);
    const auto& later = s.car.later;
    // Tests bits instead of numeric values, so the fields are left out only when each of their
    // bits is zero.
    const bool later_set =
        later.ratio.bits != 0 || std::any_of(later.special.begin(), later.special.end(), [](std::uint8_t b) { return b != 0; });
    w.u8(static_cast<std::uint8_t>((s.has_body ? 1 : 0) | (later_set ? 2 : 0)));
    if (later_set) {
        w.u32(later.ratio.bits);
        w.bytes(later.special);
    }
    if (s.has_body) {
        for (int g = 0; g < kBodyGroups; ++g) {
            const std::uint32_t* words = s.body.data() + g * kBodyGroupWords;
            for (int k = 0; k < 9; ++k) w.u32(words[k]);
            w.u8(static_cast<std::uint8_t>(words[9]));
            for (int k = 10; k < 16; ++k) w.u32(words[k]);
        }
    }
    // Written without a version test, because `serialize` produces just versions 7 and 8 and
    // get_snapshot expects this byte from 6 on.
    const auto& e = s.car.electric;
    w.u8(static_cast<std::uint8_t>((e.on ? 1 : 0) | (e.shift_held ? 2 : 0)));
    if (e.on) {
        w.u32(e.max_torque.bits);
        w.u32(e.power.bits);
    }
}

namespace {

void put_entry_records(Writer& w, const EntryRecords& e) {
    w.u32(e.no_history);
    w.u32(e.laps);
    w.u32(e.dropped);
    w.u32(e.total);
    w.var(static_cast<std::uint32_t>(e.history.size()));
    for (std::uint32_t t : e.history) w.u32(t);
    // Four splits and then the lap time, twice over: the five words that get_splits takes in one
    // go.
    for (std::uint32_t t : e.best_splits) w.u32(t);
    w.u32(e.best_lap);
    for (std::uint32_t t : e.splits) w.u32(t);
    w.u32(e.last_lap);
    w.u32(e.best_clean);
    w.u32(e.top_speed.bits);
    w.var(static_cast<std::uint32_t>(e.extra.size()));
    for (const auto& [key, value] : e.extra) { // a map keeps its keys ascending
        w.u32(static_cast<std::uint32_t>(key));
        w.u32(value);
    }
}

EntryRecords get_entry_records(Reader& r, std::uint32_t version) {
    EntryRecords e;
    e.no_history = r.u32();
    e.laps = r.u32();
    e.dropped = r.u32();
    e.total = r.u32();
    const std::uint32_t n = r.var();
    // The count is checked before the loop, so a bad one fails before the list starts to grow.
    if (n > kMaxListWords) fail("bad lap list");
    for (std::uint32_t i = 0; i < n; ++i) e.history.push_back(r.u32());
    const auto best = get_splits(r);
    std::copy_n(best.begin(), 4, e.best_splits.begin());
    e.best_lap = best[4];
    const auto now = get_splits(r);
    std::copy_n(now.begin(), 4, e.splits.begin());
    e.last_lap = now[4];
    e.best_clean = r.u32();
    e.top_speed = F{r.u32()};
    if (version >= 2) {
        const std::uint32_t pairs = r.var();
        if (pairs > kMaxListWords) fail("bad entry words");
        for (std::uint32_t i = 0; i < pairs; ++i) {
            // The key needs its own statement. In an assignment the right side is evaluated first,
            // so reading both in one line would take the value before the key.
            const auto key = static_cast<std::int32_t>(r.u32());
            e.extra[key] = r.u32();
        }
    }
    return e;
}

// Writes one car's start entry. The two entry flags share a byte, and the driver overrides follow
// only when they are on.
void put_start_entry(Writer& w, const StartEntry& e) {
    w.u64(e.equipment.car);
    for (std::uint64_t id : e.equipment.part) w.u64(id);
    for (std::uint32_t s : e.equipment.settings) w.u32(s);
    w.u32(e.record_tag);
    w.u8(e.player);
    w.u32(e.grid_slot);
    for (std::int32_t v : {e.pedal_style, e.spec_option, e.wheel_type}) w.u32(static_cast<std::uint32_t>(v));
    w.u8(static_cast<std::uint8_t>((e.entry_flag_a ? 1 : 0) | (e.entry_flag_b ? 2 : 0)));
    for (F v : e.condition) w.u32(v.bits);
    w.u32(e.best_lap);
    w.u32(static_cast<std::uint32_t>(e.driver_address));
    w.u8(e.driver_overrides_on ? 1 : 0);
    if (e.driver_overrides_on) w.bytes(e.driver_overrides);
}

StartEntry get_start_entry(Reader& r, std::uint32_t version) {
    StartEntry e;
    e.equipment.car = r.u64();
    for (auto& id : e.equipment.part) id = r.u64();
    for (auto& s : e.equipment.settings) s = r.u32();
    e.record_tag = r.u32();
    // Any nonzero byte becomes 1, so a record read and written again may differ here from its
    // source bytes.
    e.player = r.u8() != 0 ? 1 : 0;
    e.grid_slot = r.u32();
    if (e.grid_slot >= kGridSlots) fail("bad grid slot");
    for (std::int32_t* v : {&e.pedal_style, &e.spec_option, &e.wheel_type}) *v = static_cast<std::int32_t>(r.u32());
    const std::uint8_t flags = r.u8();
    e.entry_flag_a = flags & 1;
    e.entry_flag_b = (flags >> 1) & 1;
    for (F& v : e.condition) v = F{r.u32()};
    e.best_lap = r.u32();
    e.driver_address = static_cast<std::int32_t>(r.u32());
    // The version test must stand first: before version 5 there is no such byte, and the && keeps
    // it from being read.
    if (version >= 5 && r.u8() != 0) {
        const auto b = r.bytes(e.driver_overrides.size());
        std::copy(b.begin(), b.end(), e.driver_overrides.begin());
        e.driver_overrides_on = 1;
    }
    return e;
}

void put_pad_frame(Writer& w, const ThirdPadFrame& f) {
    w.u8(f.present);
    w.u8(f.steer_kind);
    w.u8(f.shift);
    w.u16(static_cast<std::uint16_t>(f.steer));
    w.u16(f.cross);
    w.u16(f.square);
    w.u16(f.triangle);
    w.u16(f.circle);
}

ThirdPadFrame get_pad_frame(Reader& r) {
    ThirdPadFrame f;
    f.present = r.u8();
    f.steer_kind = r.u8();
    f.shift = r.u8();
    f.steer = static_cast<std::int16_t>(r.u16());
    f.cross = r.u16();
    f.square = r.u16();
    f.triangle = r.u16();
    f.circle = r.u16();
    return f;
}

// The frame of each entry: the previous one plus its delta.
std::uint32_t delta_to(std::uint32_t& written, std::uint32_t frame) {
    // Frames 3, 3 and 7 are written as 3, 0 and 4. A frame lower than the one before gives 0 and
    // would be read back as that earlier frame, so the lists must be in ascending order.
    const std::uint32_t d = frame >= written ? frame - written : 0;
    written += d;
    return d;
}

// The newest recorders section (version 3 on).
void get_recorders(Reader& r, RaceRecord& rec, std::uint32_t version) {
    if (r.u8() != 0) {
        const std::uint8_t flags = r.u8();
        // The store's layout depends on the behaviour, so the record's release must have been read
        // by now.
        auto solo = std::make_shared<SoloRecorders>((flags & 1) != 0, later_store(rec.behaviour));
        solo->best_goes_to_ghost = (flags >> 1) & 1;
        solo->ghost_empty = (flags >> 2) & 1;
        for (auto& s : solo->snapshots) s = get_snapshot(r, rec.behaviour, version);
        const std::uint64_t size = solo->ghost_store.size();
        const std::uint32_t blocks = r.var();
        if (blocks > size) fail("bad record memory");
        // The file holds only the blocks with nonzero bytes, so the remainder must be zero before
        // they are copied in.
        std::fill(solo->ghost_store.begin(), solo->ghost_store.end(), 0);
        for (std::uint32_t i = 0; i < blocks; ++i) {
            const std::uint64_t offset = r.var();
            const std::uint64_t length = r.var();
            // With the offset known to be within the store, size - offset cannot wrap, while
            // offset + length is not needed at all.
            if (offset > size || length > size - offset) fail("bad record memory");
            const auto b = r.bytes(length);
            std::copy(b.begin(), b.end(), solo->ghost_store.begin() + static_cast<std::ptrdiff_t>(offset));
        }
        // Comes after the flags, snapshots and store have been filled in, as in the version 2
        // reader.
        solo->start();
        rec.recorders = std::move(solo);
    }
    // The signed cast turns the byte 0xFF back into -1, the value a record has by default.
    rec.ghost_car = static_cast<std::int8_t>(r.u8());
    rec.ghost_hold = r.u8() != 0 ? 1 : 0;
    const std::uint32_t n = r.var();
    if (n > kMaxRunRecording) fail("bad recording");
    const auto b = r.bytes(n);
    rec.run_recording.assign(b.begin(), b.end());
}

// Version 2 kept three slot lists as pad code; they are recorded again into their slots.
void get_v2_recorders(Reader& r, RaceRecord& rec) {
    if (r.u8() == 0) return;
    const bool later = later_store(rec.behaviour);
    auto solo = std::make_shared<SoloRecorders>(true, later);
    // The order in which the file lists the slots, both for the snapshots and for the pad lists
    // below.
    static constexpr int kSlots[3] = {1, 2, 0};
    for (int slot : kSlots) solo->snapshots[static_cast<std::size_t>(slot)] = get_snapshot(r, rec.behaviour, 2);
    // The file's byte has the opposite sense of the field: 0 there means the ghost is empty.
    solo->ghost_empty = r.u8() == 0 ? 1 : 0;
    // Two words of the old layout that are not kept; they are read to move past them.
    r.u32();
    r.u32();
    for (int slot : kSlots) {
        const std::uint32_t count = r.var();
        if (count > kMaxFrames) fail("bad frame count");
        const auto code = r.bytes(r.var());
        ControlRecorder rc;
        // Each slot has its own region of the store, so slot 2 starts at two slot sizes plus the
        // header. Sizes and header both follow the behaviour's layout and must be chosen together.
        rc.bind(static_cast<std::uint32_t>(slot) * kPadSlotBytes + (later ? kPadLaterSlotHeader : kPadSlotHeader),
                later ? kPadLaterSlotCapacity : kPadSlotCapacity);
        rc.rewind();
        std::span<std::uint8_t> store(solo->ghost_store);
        decode_pad_runs(code, count, [&](const ThirdPadFrame& f, std::uint32_t n) {
            const RawPad raw = raw_pad(f);
            // `closed` is tested before each write, so a long run stops as soon as the recorder
            // has closed.
            for (std::uint32_t k = 0; k < n && !rc.closed; ++k) rc.write(store, raw);
        });
        rc.close(store);
    }
    solo->start();
    rec.recorders = std::move(solo);
}

} // namespace
} // namespace record_file

using namespace record_file;

std::vector<std::uint8_t> RaceRecord::serialize() const {
    Writer w;
    w.bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("XRCD"), 4));
    // The lower number is used whenever it can hold the record, since version 7 accepts a
    // made_grid of 0 or 1 only.
    const std::uint32_t version = made_grid == 2 ? 8 : 7;
    w.u32(version);
    w.u64(program_fingerprint);
    w.u64(data_fingerprint);
    w.u8(static_cast<std::uint8_t>(behaviour.release));
    w.u8(static_cast<std::uint8_t>(behaviour.steps_per_second));
    w.var(static_cast<std::uint32_t>(name.size()));
    w.bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    w.u8(course_category);
    w.u8(static_cast<std::uint8_t>(mode));
    w.u8(flow_gate);
    for (std::int32_t v : {laps, start_type, start_seconds, battle_laps, battle_wear}) w.u32(static_cast<std::uint32_t>(v));
    w.u32(start_option);
    w.u32(static_cast<std::uint32_t>(battle_catch_up));
    // Four switches in one byte: an endless race with effects on gives 1 + 4 = 5. `parse` takes
    // them apart with the same bits.
    w.u8(static_cast<std::uint8_t>((endless & 1) | (unjudged ? 2 : 0) | (effects ? 4 : 0) | (no_records ? 8 : 0)));
    w.u32(logger_times);
    w.u32(logger_snapshots);
    for (std::uint32_t t : best_splits) w.u32(t);
    w.u32(best_lap);
    w.var(static_cast<std::uint32_t>(entry_records.size()));
    for (const EntryRecords& e : entry_records) put_entry_records(w, e);
    for (std::uint32_t v : licence_limits) w.u32(v);
    w.u8(speed_unit);
    w.u32(ghost_draw);
    w.bytes(config);
    for (std::uint32_t v : start_words) w.u32(v);
    w.u8(static_cast<std::uint8_t>(entries.size()));
    for (const StartEntry& e : entries) put_start_entry(w, e);
    w.u32(frames);
    for (std::size_t car = 0; car < entries.size(); ++car) {
        // Packed into a writer of its own, because the length has to be written ahead of the code.
        Writer code;
        const std::uint32_t stored = car < pads.size() ? static_cast<std::uint32_t>(pads[car].size()) : 0;
        // Not called when `stored` is 0, so a car without a pad list does not index `pads`.
        encode_pads(code, frames, [&](std::uint32_t i) { return pads[car][i]; }, stored);
        w.var(static_cast<std::uint32_t>(code.out.size()));
        w.bytes(code.out);
    }
    std::uint32_t at = 0;
    w.var(static_cast<std::uint32_t>(changes.size()));
    for (const RaceChange& c : changes) {
        w.var(delta_to(at, c.frame));
        w.u8(c.kind);
        w.u8(c.car);
        w.u32(c.value1);
        w.u32(c.value2);
        w.u32(c.value3);
    }
    // The extra steps count their frames from zero again, and so does `parse`.
    at = 0;
    w.var(static_cast<std::uint32_t>(extra_steps.size()));
    for (const Nested& n : extra_steps) {
        w.var(delta_to(at, n.frame));
        w.u8(static_cast<std::uint8_t>(n.frames.size()));
        for (const ThirdPadFrame& f : n.frames) put_pad_frame(w, f);
    }
    w.u8(recorders ? 1 : 0);
    if (recorders) {
        const SoloRecorders& s = *recorders;
        w.u8(static_cast<std::uint8_t>((s.free_run ? 1 : 0) | (s.best_goes_to_ghost ? 2 : 0) | (s.ghost_empty ? 4 : 0)));
        for (const Snapshot& snap : s.snapshots) put_snapshot(w, snap);
        const auto blocks = store_blocks(s.ghost_store);
        w.var(static_cast<std::uint32_t>(blocks.size()));
        for (const auto& [offset, length] : blocks) {
            w.var(offset);
            w.var(length);
            w.bytes(std::span<const std::uint8_t>(s.ghost_store).subspan(offset, length));
        }
    }
    w.u8(static_cast<std::uint8_t>(ghost_car));
    w.u8(ghost_hold ? 1 : 0);
    w.var(static_cast<std::uint32_t>(run_recording.size()));
    w.bytes(run_recording);
    w.var(static_cast<std::uint32_t>(spark_points.size()));
    for (const auto& list : spark_points) {
        w.var(static_cast<std::uint32_t>(list.size()));
        for (const SparkPoint& p : list) {
            w.u32(p.x.bits);
            w.u32(p.y.bits);
            w.u32(p.z.bits);
        }
    }
    w.u8(made_grid);
    w.u64(hash);
    // Moved explicitly, because a member of a local object would otherwise be copied on return.
    return std::move(w.out);
}

// Reads the fields in the order `serialize` writes them, with version tests where an older layout
// differs. Numbers that become an enum, an index or a loop count are mostly checked right after
// being read, and the record is returned only if the input ends exactly after the hash.
RaceRecord RaceRecord::parse(std::span<const std::uint8_t> bytes) {
    Reader r{bytes};
    RaceRecord rec;
    const auto magic = r.bytes(4);
    if (std::memcmp(magic.data(), "XRCD", 4) != 0) throw FormatError("not a race record");
    const std::uint32_t v = r.u32();
    if (v == 0 || v > 8) throw FormatError("race record version " + std::to_string(v) + " is not supported");
    rec.program_fingerprint = r.u64();
    rec.data_fingerprint = r.u64();
    const std::uint8_t release = r.u8();
    const std::uint8_t steps = r.u8();
    // Checked before the cast to Program. The step rate is stored separately and replaces the one
    // own_behaviour gives for the release.
    if (release > 7 || (steps != 50 && steps != 60)) fail("unknown behaviour");
    rec.behaviour = own_behaviour(static_cast<Program>(release));
    rec.behaviour.steps_per_second = steps;
    const auto name = r.bytes(r.var());
    rec.name.assign(name.begin(), name.end());
    rec.course_category = r.u8();
    const std::uint8_t mode = r.u8();
    if (mode > 8) fail("unknown race mode");
    rec.mode = static_cast<Conductor>(mode);
    rec.flow_gate = r.u8();
    for (std::int32_t* f : {&rec.laps, &rec.start_type, &rec.start_seconds, &rec.battle_laps, &rec.battle_wear})
        *f = static_cast<std::int32_t>(r.u32());
    rec.start_option = r.u32();
    rec.battle_catch_up = static_cast<std::int32_t>(r.u32());
    const std::uint8_t flags = r.u8();
    rec.endless = flags & 1;
    rec.unjudged = (flags >> 1) & 1;
    rec.effects = (flags >> 2) & 1;
    rec.no_records = (flags >> 3) & 1;
    rec.logger_times = r.u32();
    rec.logger_snapshots = r.u32();
    const auto best = get_splits(r);
    std::copy_n(best.begin(), 4, rec.best_splits.begin());
    rec.best_lap = best[4];
    const std::uint32_t records = r.var();
    if (records > kMaxEntryRecords) fail("bad records count");
    for (std::uint32_t i = 0; i < records; ++i) rec.entry_records.push_back(get_entry_records(r, v));
    for (auto& l : rec.licence_limits) l = r.u32();
    rec.speed_unit = r.u8();
    rec.ghost_draw = r.u32();
    const auto config = r.bytes(rec.config.size());
    std::copy(config.begin(), config.end(), rec.config.begin());
    for (int i = 0; i < 3; ++i) rec.start_words[static_cast<std::size_t>(i)] = r.u32();
    // Version 1 has three start words; the fourth then stays 0.
    if (v >= 2) rec.start_words[3] = r.u32();
    const std::uint8_t cars = r.u8();
    if (cars == 0 || cars > 32) fail("bad car count");
    for (int i = 0; i < cars; ++i) rec.entries.push_back(get_start_entry(r, v));
    rec.frames = r.u32();
    if (rec.frames > kMaxFrames) fail("bad frame count");
    // One budget for the whole record, so the cars together cannot store more than kRecordFrameCap
    // frames.
    std::uint64_t budget = kRecordFrameCap;
    for (int i = 0; i < cars; ++i) {
        const auto code = r.bytes(r.var());
        rec.pads.push_back(decode_pads(code, rec.frames, budget));
    }
    const std::uint32_t changes = r.var();
    // A change takes at least 15 bytes, so a count above the size of the whole input cannot be
    // true.
    if (changes > bytes.size()) fail("bad change count");
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < changes; ++i) {
        RaceChange c;
        // The file holds the distance from the previous change, so the sum is the frame: 3, 0, 4
        // gives 3, 3, 7.
        at += r.var();
        c.frame = at;
        c.kind = r.u8();
        c.car = r.u8();
        c.value1 = r.u32();
        c.value2 = r.u32();
        c.value3 = r.u32();
        rec.changes.push_back(c);
    }
    const std::uint32_t extras = r.var();
    if (extras > rec.frames) fail("bad extra step count");
    at = 0;
    for (std::uint32_t i = 0; i < extras; ++i) {
        Nested n;
        at += r.var();
        n.frame = at;
        const std::uint8_t count = r.u8();
        if (count > kMaxExtraFrames) fail("bad extra step");
        for (int k = 0; k < count; ++k) n.frames.push_back(get_pad_frame(r));
        rec.extra_steps.push_back(std::move(n));
    }
    if (v >= 3) {
        get_recorders(r, rec, v);
    } else {
        if (v == 2) get_v2_recorders(r, rec);
        // Old free-run records without recorders get fresh ones, so that the setup has something
        // to share with the race.
        if (!rec.recorders && rec.mode == Conductor::free_run) rec.recorders = std::make_shared<SoloRecorders>(true, false);
        if (rec.recorders) {
            rec.ghost_hold = 1;
            // Before version 3 the ghost car was not stored, so it is found among the entries
            // after the first. If entries 1 and 3 both match, 3 is taken, as the last one wins.
            for (std::size_t i = 1; i < rec.entries.size(); ++i)
                if (rec.entries[i].record_tag != 0 && rec.entries[i].player == 1) rec.ghost_car = static_cast<std::int32_t>(i);
        }
    }
    if (v >= 4) {
        const std::uint32_t lists = r.var();
        if (lists > kMaxSparkLists) fail("bad spark point lists");
        for (std::uint32_t i = 0; i < lists; ++i) {
            const std::uint32_t n = r.var();
            if (n > kMaxSparkPoints) fail("bad spark points");
            std::vector<SparkPoint> list;
            for (std::uint32_t k = 0; k < n; ++k) {
                SparkPoint p;
                p.x = F{r.u32()};
                p.y = F{r.u32()};
                p.z = F{r.u32()};
                list.push_back(p);
            }
            rec.spark_points.push_back(std::move(list));
        }
    }
    if (v >= 7) {
        rec.made_grid = r.u8();
        // The value 2 exists from version 8 on, so a version 7 record that contains it is refused.
        if (rec.made_grid > (v == 7 ? 1 : 2)) fail("unknown made grid");
    }
    rec.hash = r.u64();
    if (r.left() != 0) fail("bytes past the end");
    return rec;
}

} // namespace torv::sim::exact
