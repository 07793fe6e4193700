/*
 * Rewrites a Spec and the program's tables into the byte positions the core car model reads.
 * core_spec works on one zeroed buffer: tables of byte runs move the fields that keep their form,
 * then computed fields such as weight, torque curve, power and gears go into the gaps between the
 * runs. The helpers write into that buffer at fixed offsets, so those offsets and the run targets
 * must stay disjoint. core_program instead starts from a built-in table set and overwrites parts
 * of it with the program's bytes.
 */
#include "game/sim/core_model.h"

#include "engine/base/bytes.h"
#include "game/program/program.h"
#include "game/program/program_tables_forelap.h"
#include "game/sim/record_build.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kelv::sim {

namespace {

using Table = torv::sim::exact::ProgramData::Table;

// One entry for each course surface 0 to 23, the range core_surface checks before it indexes here.
// Several surfaces share a row, so the map has no exact inverse.
constexpr int kCoreRow[24] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 15, 15, 15, 0, 0, 0, 0, 12, 13, 14, 14};

// Runs of Spec bytes copied as they are: (core offset, Spec offset, count). The clutch part's
// byte (Spec 353) also fills core byte 205, where the core model reads its shift clutch torque.
struct Run {
    std::uint16_t to, from, count;
};
// Core bytes missing from the targets, such as 42-43 (weight), 113-163 (torque curve and power)
// and 182-197 (gears), are filled by core_spec and its helpers or stay zero.
constexpr Run kRuns[] = {
    {22, 64, 2}, {26, 16, 16}, {44, 34, 3}, {49, 39, 1}, {50, 66, 3}, {53, 40, 1}, {54, 42, 2},
    {56, 152, 2}, {58, 88, 12}, {71, 101, 1}, {74, 112, 12}, {87, 125, 1}, {90, 136, 2}, {94, 140, 12},
    {106, 184, 2}, {108, 186, 2}, {110, 188, 3}, {164, 266, 2}, {166, 268, 1}, {167, 275, 1}, {170, 278, 6},
    {178, 296, 3}, {198, 336, 2}, {201, 352, 1}, {203, 343, 1}, {204, 353, 1}, {205, 353, 1}, {206, 356, 4},
    {210, 372, 4}, {214, 360, 8}, {222, 376, 3}, {226, 384, 1}, {227, 388, 12}, {239, 385, 1}, {240, 400, 12},
    {252, 386, 1}, {253, 412, 12}, {265, 440, 1}, {266, 424, 2}, {268, 442, 2}, {270, 448, 3}, {273, 444, 1},
    {274, 426, 2}, {276, 445, 3}, {279, 451, 1}, {282, 456, 2}, {286, 460, 2}, {288, 462, 18}, {306, 496, 12},
    {318, 516, 3}, {321, 508, 1},
};
// The same within a tyre record (112 bytes out of the Spec's 168).
constexpr Run kTireRuns[] = {
    {0, 0, 1},   {1, 2, 1},   {3, 16, 16},  {20, 32, 6},  {26, 48, 6},  {32, 64, 6},   {39, 40, 6},
    {45, 56, 6}, {51, 72, 6}, {58, 92, 8},  {75, 100, 12}, {87, 120, 3}, {90, 112, 1}, {95, 80, 12}, {107, 1, 1},
};
// The curves' point counts within a tyre record.
constexpr std::pair<std::uint16_t, std::uint8_t> kTireCounts[] = {{2, 8}, {19, 6}, {38, 6}, {57, 4}, {94, 6}};
constexpr std::uint32_t kCoreTire = 322;
// Six records of this size after kCoreTire end exactly at kCoreSpecSize: 322 + 6 × 112 = 994.
constexpr std::uint32_t kCoreTireSize = 112;

using Out = std::array<std::uint8_t, kCoreSpecSize>;

// Stores only the low 16 bits, so a larger value wraps instead of saturating.
void put16(Out& out, std::uint32_t at, std::uint32_t value) {
    torv::put_le16_at(out, at, static_cast<std::uint16_t>(value));
}

std::uint8_t clamp255(long long value) { return static_cast<std::uint8_t>(std::clamp(value, 0LL, 255LL)); }

// The Spec's point count cut to 16 by removing, one at a time, the interior point whose
// straight-line estimate from its neighbours errs least (weighted by their spacing).
void torque_curve(const Spec& spec, Out& out) {
    // The limit of 24 keeps a larger count byte from overrunning x and y, and from reading past
    // the 24 speed bytes and 24 torque words.
    const unsigned n = std::min<unsigned>(spec.u8(191), 24);
    double x[24], y[24];
    unsigned count = n;
    for (unsigned i = 0; i < n; ++i) {
        x[i] = spec.u8(192 + i);
        y[i] = spec.u16(216 + 2 * i);
    }
    while (count > 16) {
        double best = 1e30;
        unsigned drop = 1;
        // Only interior points are candidates, so the first and last points survive. For x 10, 20,
        // 30 and y 100, 150, 220 the estimate is 160 and the error (160 − 150) × 20 = 200; on
        // equal errors the earliest point goes.
        for (unsigned k = 1; k + 1 < count; ++k) {
            const double d = x[k + 1] - x[k - 1];
            // Neighbours with the same x have spacing 0. The fallback avoids dividing by it, and
            // the weighted error then comes out as 0.
            const double estimate = d >= 1 ? y[k - 1] + (y[k + 1] - y[k - 1]) * (x[k] - x[k - 1]) / d : y[k - 1];
            const double error = std::fabs(estimate - y[k]) * d;
            if (error < best) {
                best = error;
                drop = k;
            }
        }
        std::copy(x + drop + 1, x + count, x + drop);
        std::copy(y + drop + 1, y + count, y + drop);
        --count;
    }
    out[113] = static_cast<std::uint8_t>(count);
    // Slots past the count get speed 255 and torque 0.
    for (unsigned i = 0; i < 16; ++i) {
        out[114 + i] = i < count ? static_cast<std::uint8_t>(x[i]) : 255;
        put16(out, 130 + 2 * i, i < count ? static_cast<std::uint32_t>(y[i]) : 0);
    }
}

// round(value × scale / divisor): the product as an unsigned 32-bit integer, the division in
// double precision, halves away from zero, the low 16 bits kept.
std::uint16_t scaled(std::int16_t value, std::int32_t scale, double divisor) {
    const auto product = static_cast<std::uint32_t>(static_cast<std::int64_t>(value) * scale);
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(std::round(product / divisor)));
}

// Counts the leading forward values of at least 1, stopping at the first smaller one, at the
// Spec's count or at 7. With a count of 5 and a zero fourth value, byte 200 holds 3 and entries 4
// to 7 become 0xFFFF. Entry 0 is written regardless and is not counted.
void gears(const Spec& spec, Out& out) {
    const unsigned g = spec.u8(341);
    std::int16_t value[8];
    for (unsigned i = 0; i < 8; ++i) value[i] = spec.i16(312 + 2 * i);
    unsigned written = 0;
    while (written < std::min(g, 7u) && value[written + 1] >= 1) ++written;
    const std::int16_t v_raw = spec.i16(338);
    // A raw value of 499 or less counts as unset: v becomes 0, which turns off the scaling below,
    // while w falls back to 4000.
    const std::int32_t v = v_raw > 499 ? v_raw : 0;
    const std::int16_t w_raw = spec.i16(336);
    const double w = w_raw > 499 ? static_cast<double>(w_raw) : 4000.0;
    const unsigned mode = spec.u8(340);
    std::uint16_t result[8];
    for (unsigned i = 0; i < 8; ++i) result[i] = static_cast<std::uint16_t>(value[i]);
    if (v >= 500) {
        if (mode == 1) {
            // Scales by thousandths: 3500 with v = 1100 becomes 3850.
            for (unsigned i = 0; i <= written; ++i) result[i] = scaled(value[i], v, 1000.0);
        } else if (mode == 2 && g >= 5) {
            // Scales by v / w: 800 with v = 4400 and w = 4000 becomes 880. Entries past the
            // counted gears are still replaced by 0xFFFF below.
            for (unsigned i : {0u, 5u, 6u, 7u}) result[i] = scaled(value[i], v, w);
        }
    }
    put16(out, 182, result[0]);
    for (unsigned i = 1; i <= 7; ++i) put16(out, 182 + 2 * i, i <= written ? result[i] : 0xFFFF);
    out[200] = static_cast<std::uint8_t>(written);
}

} // namespace

int core_surface(int surface) { return surface >= 0 && surface < 24 ? kCoreRow[surface] : 0; }

int wheel_layout_index(const Spec& spec) { return spec.u8(spec_at::wheel_layout); }

torv::sim::exact::ProgramData core_program(const Program& program) {
    auto data = torv::sim::exact::ProgramData::synthetic(torv::sim::Program::ntsc_u);
    if (!program.full_game) {
        ForelapProgram::locate(program).apply(program, data);
        return data;
    }
    auto poke = [&](Table table, std::uint32_t index, std::uint32_t address) {
        data.poke(table, index, program.b(address));
    };
    for (std::uint32_t j = 0; j < 28; ++j) poke(Table::static_block, j, 0x620CD8 + j);
    // The program's per-surface arrays hold 24 entries and the core's hold 16, so each core row
    // first finds the course surface whose bytes it takes. The array of two-byte entries needs
    // both bytes moved, hence the doubled indices.
    for (std::uint32_t i = 0; i < 16; ++i) {
        const auto s = static_cast<std::uint32_t>(surface_of_core_row(static_cast<int>(i)));
        poke(Table::static_block, 28 + i, 0x620CF4 + s);
        poke(Table::static_block, 44 + 2 * i, 0x620D0C + 2 * s);
        poke(Table::static_block, 45 + 2 * i, 0x620D0D + 2 * s);
        poke(Table::static_block, 76 + i, 0x620D3C + s);
        poke(Table::static_block, 92 + i, 0x620D54 + s);
        poke(Table::static_block, 108 + i, 0x620D6C + s);
        for (std::uint32_t k = 0; k < 4; ++k) poke(Table::soft_materials, 4 * i + k, 0x622430 + 4 * s + k);
    }
    for (std::uint32_t j = 0; j < 8; ++j) poke(Table::static_block, 124 + j, 0x620D84 + j);
    for (std::uint32_t j = 0; j < 148; ++j) poke(Table::static_block, 140 + j, 0x620D94 + j);
    return data;
}

void core_spec(const Spec& spec, std::array<std::uint8_t, 994>& out) {
    out.fill(0);
    for (const Run& r : kRuns)
        std::copy_n(spec.bytes.begin() + r.from, r.count, out.begin() + r.to);
    out[15] = 0x09;
    out[16] = 0x02;
    out[18] = 1;

    int weight = spec.i16(spec_at::weight);
    if (weight == 0) weight = 1200;
    // Integer arithmetic drops the fraction: 1200 at 90 percent gives 1080. Ballast is added
    // afterwards, so the percentage does not scale it.
    if (const int level = spec.u8(spec_at::weight_percent); level != 0 && level != 100) weight = weight * level / 100;
    put16(out, 42, static_cast<std::uint32_t>(weight + spec.u8(spec_at::ballast)));

    // Multiplied by 2 pi, a byte of 40 gives 251, while 41 would give 258 and is held at 255.
    out[47] = clamp255(std::llround(spec.u8(37) * 6.283185307));
    out[48] = clamp255(std::llround(spec.u8(38) * 6.283185307));
    out[70] = clamp255(spec.u16(102));
    out[86] = clamp255(spec.u16(126));
    out[92] = clamp255(spec.u16(154));
    out[93] = clamp255(spec.u16(156));
    // Values up to 60 pass unchanged; larger ones are divided by ten and rounded, so 75 becomes 8.
    for (std::uint32_t k = 0; k < 2; ++k) {
        const unsigned value = spec.u8(458 + k);
        out[284 + k] = static_cast<std::uint8_t>(value < 61 ? value : (value + 5) / 10);
    }

    torque_curve(spec, out);

    std::uint32_t power = spec.u16(264);
    // A zero power is taken as 1000 only when a percentage applies; with a level of 0 or 100 it
    // stays zero.
    if (const unsigned level = spec.u8(spec_at::power_percent); level != 0 && level != 100)
        power = (power == 0 ? 1000 : power) * level / 100;
    put16(out, 162, power);

    gears(spec, out);

    for (std::uint32_t k = 0; k < 6; ++k) {
        const std::uint32_t base = kCoreTire + kCoreTireSize * k;
        for (const Run& r : kTireRuns)
            std::copy_n(spec.bytes.begin() + Spec::tire(k, r.from), r.count, out.begin() + base + r.to);
        // The point counts are constants, not Spec bytes; the runs above leave these positions
        // free.
        for (const auto& [at, count] : kTireCounts) out[base + at] = count;
    }
}

} // namespace kelv::sim
