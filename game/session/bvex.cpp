/*
 * Turns the driver block into percentages and moves one class's cells to and from the 64-byte race
 * record. The percentage functions share class_range and the capped cell values, so they weigh the
 * same band of cells and differ in the matrices and counters they mix. race_record and write_back
 * both follow the places from record_cells, so a value returns to the cell it came from, provided
 * both calls get the same class.
 */
#include "game/session/bvex.h"

#include "engine/base/bytes.h"
#include <algorithm>

namespace kelv::menu::bvex {

namespace {

constexpr std::uint32_t kCounterFull = 59160;
// Cells 120 and 184. Row 7 and column 0 lie outside the band of 4, so no sum takes these counters
// for experience cells.
constexpr std::size_t kY70 = 64 + 7 * 8;
constexpr std::size_t kZ70 = 128 + 7 * 8;

std::uint32_t X(const Block& b, std::int32_t r, std::int32_t c) { return b[static_cast<std::size_t>(r * 8 + c)]; }
std::uint32_t Y(const Block& b, std::int32_t r, std::int32_t c) { return b[static_cast<std::size_t>(64 + r * 8 + c)]; }
std::uint32_t Z(const Block& b, std::int32_t r, std::int32_t c) { return b[static_cast<std::size_t>(128 + r * 8 + c)]; }
std::uint32_t cap(std::uint32_t v, std::uint32_t m) { return std::min(v, m); }
std::uint32_t w(const Weights& weights, std::int32_t k) { return weights[static_cast<std::size_t>(k)]; }

// The block places a class's record holds, in record order; -1 for a value left at zero.
std::array<std::int32_t, 24> record_cells(std::int32_t car_class) {
    std::array<std::int32_t, 24> cells;
    cells.fill(-1);
    if (car_class < 0 || car_class > 7) return cells;
    // Value m * 8 + r is row r of matrix m: for class 3, value 10 is cell 64 + 16 + 3 = 83. Class
    // 0 skips row 7, because its cells there include the two counters, which a record must not
    // overwrite.
    for (std::int32_t m = 0; m < 3; ++m)
        for (std::int32_t r = 0; r < 8; ++r)
            if (car_class != 0 || r != 7) cells[static_cast<std::size_t>(m * 8 + r)] = m * 64 + r * 8 + car_class;
    return cells;
}

// Over the eight classes i, the sum of 125·Σ w·(X + Y) / Σ w·2048 across j in i's range; with
// `by_row` the weight and the cell's row are i's and the column j's, else the weight and the
// row are j's and the column i's.
std::uint32_t band_sum(const Block& b, const Weights& weights, bool by_row) {
    std::uint32_t sum = 0;
    for (std::int32_t i = 0; i < 8; ++i) {
        std::int32_t lo, hi;
        class_range(i, lo, hi);
        std::uint32_t num = 0, den = 0;
        for (std::int32_t j = lo; j < hi; ++j) {
            const std::int32_t r = by_row ? i : j;
            const std::int32_t c = by_row ? j : i;
            den += w(weights, r) * 2048;
            num += w(weights, r) * (cap(X(b, r, c), 1024) + cap(Y(b, r, c), 1024));
        }
        // Eight full classes give 8 * 125 = 1000. A class whose weights are all zero adds 0
        // instead of dividing by zero.
        sum += den ? num * 125 / den : 0;
    }
    return sum;
}

} // namespace

void class_range(std::int32_t i, std::int32_t& lo, std::int32_t& hi) {
    // Class 0 reads 0 to 4, class 4 reads all eight and class 7 reads 3 to 7.
    lo = i < 5 ? 0 : i - 4;
    hi = i < 3 ? i + 5 : 8;
}

std::uint32_t car_experience(const Block& b, const Weights& weights) {
    return cap(band_sum(b, weights, false), 1000) / 10;
}

std::uint32_t course_experience(const Block& b, const Weights& weights) {
    const std::uint32_t sum = band_sum(b, weights, true);
    // A counter of 29580 gives 500, so a sum of 800 with both counters there makes (56000 + 10000
    // + 5000) / 100 = 710, or 71 percent.
    const std::uint32_t s =
        (sum * 70 + b[kY70] * 1000u / kCounterFull * 20 + b[kZ70] * 1000u / kCounterFull * 10) / 100;
    return cap(s, 1000) / 10;
}

std::uint32_t battle_experience(const Block& b, const Weights& weights) {
    std::uint32_t num = 0, den = 0;
    for (std::int32_t i = 0; i < 8; ++i) {
        std::int32_t lo, hi;
        class_range(i, lo, hi);
        den += w(weights, i) * 256 * static_cast<std::uint32_t>(hi - lo);
        for (std::int32_t j = lo; j < hi; ++j) num += w(weights, i) * cap(Z(b, i, j), 256);
    }
    // num is at most 52 cells * 255 * 256, so times 1000 it still fits 32 bits; a larger cap or
    // factor would need 64.
    const std::uint32_t r = den ? num * 1000 / den * 70 : 0;
    const std::uint32_t s = (r + b[kZ70] * 1000u / kCounterFull * 30) / 100;
    return cap(s, 1000) / 10;
}

std::uint32_t total_experience(const Block& b, const Weights& weights) {
    std::uint32_t num = 0, den = 0;
    for (std::int32_t j = 0; j < 8; ++j) {
        std::int32_t lo, hi;
        class_range(j, lo, hi);
        for (std::int32_t l = lo; l < hi; ++l) {
            den += w(weights, j) * 3072;
            // The factor 4 lets a full Z cell of 256 count as much as a full X or Y cell of 1024.
            num += w(weights, j) * (cap(X(b, j, l), 1024) + 4 * cap(Z(b, j, l), 256) + cap(Y(b, j, l), 1024));
        }
    }
    // Here num can reach 52 * 255 * 3072, which times 10000 passes 32 bits, hence the 64-bit
    // product.
    std::uint32_t c = den ? static_cast<std::uint32_t>(std::uint64_t{num} * 10000 / den) * 70 : 0;
    c += b[kY70] * 10000u / kCounterFull * 20 + b[kZ70] * 10000u / kCounterFull * 10;
    // Full cells and counters give 1,000,000; a counter above 59160 can push c higher, and the
    // result then stays at 10,000.
    return c < 1'000'100 ? c / 100 : 10'000;
}

Record race_record(const Block& block, std::int32_t car_class, const std::uint8_t* knowledge) {
    Record record{};
    const auto cells = record_cells(car_class);
    for (std::size_t v = 0; v < cells.size(); ++v) {
        if (cells[v] < 0) continue;
        const std::uint16_t value = block[static_cast<std::size_t>(cells[v])];
        torv::put_le16_at(record, v * 2, value);
    }
    // Knowledge takes the odd bytes 49 to 63, after the 48 bytes of cell values; the even bytes
    // between stay 0.
    if (knowledge)
        for (std::size_t k = 0; k < 8; ++k) record[49 + k * 2] = knowledge[k];
    return record;
}

void write_back(Block& block, std::int32_t car_class, const Record& record, bool blend, std::int32_t groups,
                std::uint8_t* knowledge) {
    const auto cells = record_cells(car_class);
    for (std::size_t v = 0; v < cells.size(); ++v) {
        if (cells[v] < 0) continue;
        std::uint16_t& cell = block[static_cast<std::size_t>(cells[v])];
        const std::int32_t value = torv::ByteView(record).u16(v * 2);
        // Blending moves a cell by twice the race's change: a cell of 100 with 150 in the record
        // becomes 200.
        cell = static_cast<std::uint16_t>(blend ? std::min<std::int32_t>(2 * value - cell, 65535) : value);
    }
    if (!knowledge || groups <= 0) return;
    // Group 0 pairs bytes 0 to 3 with the Y counter, group 1 pairs bytes 4 to 7 with the Z
    // counter.
    for (std::size_t group = 0; group < (groups >= 2 ? 2u : 1u); ++group) {
        std::uint16_t& counter = block[group == 0 ? kY70 : kZ70];
        for (std::size_t k = group * 4; k < group * 4 + 4; ++k) {
            const std::int32_t given = record[49 + k * 2];
            const std::uint8_t old = knowledge[k];
            // Kept in 8 bits like the byte itself, so the counter stays the bytes' sum.
            const auto now = static_cast<std::uint8_t>(blend ? std::min<std::int32_t>(2 * given - old, 255) : given);
            // Only the difference is added, so a byte going from 10 to 30 raises the counter by 20
            // and the rest of its count is kept.
            counter = static_cast<std::uint16_t>(counter + (now - old));
            knowledge[k] = now;
        }
    }
}

} // namespace kelv::menu::bvex
