/*
 * Packs the built-in tables from declared constants into bytes and answers lookups and comparisons
 * on them. The first lookup runs build, which fills a Store through Pack, checks each shared
 * table's length against ProgramData::size_of and flags the bytes that are known. The Store is
 * only read after that, so the spans handed out stay valid until the program ends. The release
 * matters only for the HUD messages, whose PAL bytes lie beside the shared tables. vx3_equal reads
 * values and flags together, so a filler byte never decides a match.
 */
#include "engine/sim/exact/vx3_tables.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace torv::sim::exact {

namespace {

using Table = ProgramData::Table;
constexpr int kCommon = ProgramData::kCommonTables;

struct Range {
    std::uint32_t from, to; // known bytes from..to-1
};

// The rows given of the long tables; the rest of their bytes is unknown and packs as zero.
constexpr std::array<std::uint8_t, 28> kStaticBlock = {12, 6,  12, 65, 55, 5,  20,  50,  30, 0, 0,  8, 0,   2,
                                                       10, 29, 58, 100, 154, 200, 0, 0, 10, 15, 32, 72, 144, 255};
constexpr std::array<std::uint8_t, 8> kEffectBlock = {1, 4, 4, 4, 10, 86, 110, 135};
constexpr std::array<std::uint8_t, 8> kControllerSettings = {10, 10, 10, 10, 1, 1, 10, 0};
constexpr std::array<std::uint8_t, 16> kSurfaceClasses = {0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 2, 2, 2, 2};
constexpr std::array<std::uint32_t, 16> kSoftMaterials = {0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 5> kDriverSets = {100, 100, 100, 24, 100};
constexpr std::array<std::uint8_t, 48> kLineFallback = {
    255, 255, 255, 255, 0, 0, 1, 6,   2,   255, 0, 0, 2,   6,   1,   255, 0, 0, 3, 255, 255, 255, 0, 0,
    4,   255, 255, 255, 0, 0, 255, 255, 255, 255, 0, 0, 6, 1, 2, 255, 0, 0, 7, 6, 255, 255, 0, 0};
constexpr std::array<std::uint32_t, 9> kGearKinds = {19, 20, 21, 22, 23, 24, 25, 0, 26};
constexpr std::array<std::uint8_t, 30> kSpecCurves = {0,   32, 76, 112, 166, 255, 0,  0,   255, 202,
                                                      138, 94, 62, 47,  0,   0,   0,  31,  62,  105,
                                                      165, 255, 0, 0,   0,   28,  61, 114, 180, 196};
constexpr std::array<std::uint8_t, 16> kSpecSurfaceClasses = {0, 0, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 2, 2, 2, 2};
// The release's speed fills messages 6 to 9 and 12, messages 13 and 14 hold 255 and the rest 0.
// The two releases therefore differ in five values only: message 7 is {7, 120} for NTSC and {7,
// 100} for PAL.
constexpr std::array<HudMessage, 16> hud_messages(std::uint32_t speed) {
    std::array<HudMessage, 16> m{};
    for (std::uint32_t i = 0; i < 16; ++i) {
        const bool speed_message = (i >= 6 && i <= 9) || i == 12;
        m[i] = {i, speed_message ? speed : (i == 13 || i == 14) ? 255u : 0u};
    }
    return m;
}
constexpr std::array<HudMessage, 16> kHudMessagesNtsc = hud_messages(120);
constexpr std::array<HudMessage, 16> kHudMessagesPal = hud_messages(100);
constexpr std::array<std::uint8_t, 5> kStickCurveRise = {1, 3, 5, 6, 8};
constexpr std::array<std::uint32_t, 16> kEffectKinds = {0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 5, 5, 5, 5};
constexpr std::array<std::uint8_t, 8> kEffectParams = {30, 24, 90, 114, 60, 0, 100, 0};

// The tyre effect block past its given start: every record's three counts (bytes 1 to 3) are
// 4, as record 0's are and as the readers clamp them; every other byte stays 0, so the point
// rows never decrease.
std::vector<std::uint8_t> effect_block(std::size_t size) {
    std::vector<std::uint8_t> b(size, 0);
    std::copy(kEffectBlock.begin(), kEffectBlock.end(), b.begin());
    // Starts at 40 because record 0 has its counts from kEffectBlock. The last record written
    // begins at 440, so size must be at least 444.
    for (std::size_t at = 40; at < 12 * 40; at += 40) b[at + 1] = b[at + 2] = b[at + 3] = 4;
    return b;
}

// The stick curve: the nearest whole values (halves up) of the odd cubic
// 127.5 + 127.5 (0.68 t + 0.32 t^3), t = (2 i - 255) / 224, held to 0..255. It gives the rows
// given (0 up to position 15, then 1, 3, 5, 6, 8, and 255 from 240 on), never falls, and each
// pair i and 255 - i sums to 255 or 256. Its middle rises by less than one a step, so no eight
// bytes of it read as eight different letters of a differential type table.
std::vector<std::uint8_t> stick_curve() {
    std::vector<std::uint8_t> curve(256, 0);
    constexpr std::int64_t kDenominator = 25LL * 224 * 224 * 224;
    for (std::int64_t i = 0; i < 256; ++i) {
        const std::int64_t u = 2 * i - 255;
        // With u = 224 t, multiplying by 2 kDenominator clears the cubic's fractions (0.68 is
        // 17/25, 0.32 is 8/25), so no host rounding enters. The kDenominator added at the end is
        // one half, which turns flooring into rounding: i = 16 has u = -223, comes to about 0.93
        // and gives 1.
        const std::int64_t numerator = 255 * (kDenominator + 17 * 224 * 224 * u + 8 * u * u * u) + kDenominator;
        const std::int64_t twice = 2 * kDenominator;
        // Integer division truncates toward zero, so a negative numerator needs its own floor. At
        // i = 0 the curve is about -31.4, which becomes -31 here and 0 after the clamp.
        const std::int64_t v = numerator >= 0 ? numerator / twice : -((-numerator + twice - 1) / twice);
        curve[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
    }
    // Positions 16 to 20 are flagged as known, so they take the given values whatever the formula
    // yields; at present it yields the same five.
    for (std::size_t i = 0; i < kStickCurveRise.size(); ++i) curve[16 + i] = kStickCurveRise[i];
    return curve;
}

// tables and known run in parallel, with one flag byte per table byte. The PAL messages have no
// flags of their own: they share those of the NTSC messages, which are all set.
struct Store {
    std::array<std::vector<std::uint8_t>, kCommon> tables;
    std::vector<std::uint8_t> pal_messages;
    std::array<std::vector<std::uint8_t>, kCommon> known;
};

[[noreturn]] void wrong_size() { throw std::logic_error("program_tables: a table packs to the wrong size"); }

// Takes the vector by value, so build can move a table out, have it checked and move it back
// without a copy.
std::vector<std::uint8_t> sized(std::vector<std::uint8_t> bytes, std::size_t expected) {
    if (bytes.size() != expected) wrong_size();
    return bytes;
}

std::vector<std::uint8_t> zeros(std::size_t n) { return std::vector<std::uint8_t>(n, 0); }

// Ranges are half open and cut off at size; a byte that lies in none of them keeps 0, meaning
// unknown.
std::vector<std::uint8_t> known_ranges(std::size_t size, std::initializer_list<Range> ranges) {
    std::vector<std::uint8_t> known(size, 0);
    for (const Range& r : ranges)
        for (std::uint32_t i = r.from; i < r.to && i < size; ++i) known[i] = 1;
    return known;
}

// The order matters: all tables are packed first, the loop then checks each length and flags every
// byte as known, and only afterwards do the partly known tables get their narrower flags. Set
// before the loop, those flags would be overwritten.
Store build() {
    Store s;
    auto& t = s.tables;
    auto size = [](int table) { return ProgramData::size_of(static_cast<Table>(table)); };
    // The padding length is an unsigned difference, so a table must be at least as long as its
    // given start; the same holds for tables 2, 9 and 19.
    t[0] = Pack().bytes(kStaticBlock).bytes(zeros(size(0) - kStaticBlock.size())).take();
    t[1] = Pack().bytes(effect_block(size(1))).take();
    t[2] = Pack().bytes(kControllerSettings).bytes(zeros(size(2) - kControllerSettings.size())).take();
    t[3] = packed(kSurfaceClasses, size(3));
    t[4] = packed(kSoftMaterials, size(4));
    {
        // Three equal records of 32 bytes, each made of the five given values and 27 zeros.
        Pack p;
        for (int r = 0; r < 3; ++r) p.bytes(kDriverSets).bytes(zeros(27));
        t[5] = p.take();
    }
    t[6] = Pack().bytes(kLineFallback).take();
    t[7] = Pack().u32(6).u32(2).u32(1).take();
    t[8] = Pack().bytes(std::array<std::uint8_t, 8>{6, 0, 1, 2, 5, 3, 4, 7}).take();
    {
        Pack p;
        for (std::uint32_t w : kGearKinds) p.u32(w);
        t[9] = p.bytes(zeros(size(9) - 4 * kGearKinds.size())).take();
    }
    t[10] = Pack().bytes(kSpecCurves).take();
    // Table 11 is the last 14 bytes of table 10, so a change to kSpecCurves from position 16 on
    // alters both.
    t[11] = Pack().bytes(std::span(kSpecCurves).subspan(16)).take();
    t[12] = packed(kSpecSurfaceClasses, size(12));
    t[13] = Pack().bytes(std::array<std::uint8_t, 8>{'f', 'r', 'n', 'm', 'h', 'v', 'y', 't'}).take();
    t[14] = packed(kHudMessagesNtsc, size(14));
    t[15] = Pack().f32(400.0f).f32(1000.0f).f32(6845.0f).f32(-1.0f).take();
    t[16] = Pack().bytes(stick_curve()).take();
    t[17] = packed(kEffectKinds, size(17));
    t[18] = Pack()
                .f32(0.995322f)
                .f32(0.00440771f)
                .f32(0.118569f)
                .f32(0.510142f)
                .f32(0.0352504f)
                .f32(0.767226f)
                .f32(0.276326f)
                .f32(0.941884f)
                .take();
    t[19] = Pack().bytes(kEffectParams).bytes(zeros(size(19) - kEffectParams.size())).take();
    // Sixteen messages of two 32-bit words make 128 bytes. The loop below covers only the shared
    // tables, so this one is checked here.
    s.pal_messages = packed(kHudMessagesPal, 128);
    for (int i = 0; i < kCommon; ++i) {
        t[i] = sized(std::move(t[i]), size(i));
        s.known[i] = known_ranges(size(i), {{0, size(i)}});
    }
    s.known[0] = known_ranges(size(0), {{0, kStaticBlock.size()}});
    s.known[1] = known_ranges(size(1), {{0, kEffectBlock.size()}});
    s.known[2] = known_ranges(size(2), {{0, kControllerSettings.size()}});
    // In each 32-byte record bytes 5 to 18 are unknown, while the zeros from 19 to 31 are known.
    // The range 19 to 36 thus joins the end of record 0 to the five values of record 1, which
    // start at 32.
    s.known[5] = known_ranges(size(5), {{0, 5}, {19, 37}, {51, 69}, {83, 96}});
    s.known[9] = known_ranges(size(9), {{0, 4 * kGearKinds.size()}});
    s.known[16] = known_ranges(size(16), {{0, 21}, {240, 256}});
    // Bytes 48 to 87 are known to be zero; 8 to 47 are zero only as filler.
    s.known[19] = known_ranges(size(19), {{0, kEffectParams.size()}, {48, 88}});
    return s;
}

const Store& store() {
    static const Store s = build();
    return s;
}

} // namespace

Pack& Pack::bytes(std::span<const std::uint8_t> b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
}

// Shifting makes the byte order independent of the host: 0x1234 appends 34 and then 12.
Pack& Pack::u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}

Pack& Pack::u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16)); }

// Appends the float's bit pattern without converting its value: 400.0f is 0x43C80000 and appends
// 00 00 C8 43.
Pack& Pack::f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }

Pack& Pack::message(const HudMessage& m) { return u32(m.number).u32(m.value); }

std::vector<std::uint8_t> packed(const std::array<std::uint8_t, 16>& a, std::size_t expected) {
    return sized(Pack().bytes(a).take(), expected);
}

std::vector<std::uint8_t> packed(const std::array<std::uint32_t, 16>& a, std::size_t expected) {
    Pack p;
    for (std::uint32_t w : a) p.u32(w);
    return sized(p.take(), expected);
}

std::vector<std::uint8_t> packed(const std::array<HudMessage, 16>& a, std::size_t expected) {
    Pack p;
    for (const HudMessage& m : a) p.message(m);
    return sized(p.take(), expected);
}

// The span points into the static Store, so the caller neither owns nor frees it. For every table
// but the HUD messages the release is ignored.
std::span<const std::uint8_t> vx3_table(Table table, Program release) {
    const auto i = static_cast<std::size_t>(table);
    if (i >= kCommon) return {};
    if (table == Table::hud_messages && release == Program::pal) return store().pal_messages;
    return store().tables[i];
}

std::span<const std::uint8_t> vx3_known(Table table) {
    const auto i = static_cast<std::size_t>(table);
    if (i >= kCommon) return {};
    return store().known[i];
}

// The length must match even where the trailing bytes are unknown. A table without a built-in
// value never matches, not even against empty bytes. In the stick curve a difference at byte 100
// is ignored, while one at byte 16 gives false.
bool vx3_equal(Table table, Program release, std::span<const std::uint8_t> bytes) {
    const auto value = vx3_table(table, release);
    const auto known = vx3_known(table);
    if (value.empty() || bytes.size() != value.size()) return false;
    for (std::size_t i = 0; i < value.size(); ++i)
        if (known[i] && bytes[i] != value[i]) return false;
    return true;
}

} // namespace torv::sim::exact
