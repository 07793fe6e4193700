/*
 * Holds the content tests that tell whether a span of bytes looks like a particular program table,
 * and the list that ties each table to its test. Each test looks only at the bytes it is given and
 * keeps no state. Two tables also carry a looser limit test as a pre-filter. table_defs assembles
 * the entries, adds their descriptions and fills kTableDefs.
 */
#include "engine/sim/exact/table_sites.h"

#include "engine/base/bytes.h"

#include <array>
#include <bit>
#include <cmath>

namespace torv::sim::exact {

namespace {

using Table = ProgramData::Table;

std::uint32_t word(std::span<const std::uint8_t> b, std::uint64_t offset) { return ByteView(b).u32(offset); }
std::uint8_t byte(std::span<const std::uint8_t> b, std::uint64_t offset) { return ByteView(b).u8(offset); }

// Separates a real table from a blank one. Several tests below set only upper limits, which a run
// of zeros would pass, so they add this condition.
bool some_byte(std::span<const std::uint8_t> b) {
    for (std::uint8_t x : b)
        if (x != 0) return true;
    return false;
}

// Reads whole words only: one to three bytes left at the end are ignored, and a span shorter than
// a word passes.
bool every_word_below(std::span<const std::uint8_t> b, std::uint32_t limit) {
    for (std::uint64_t o = 0; o + 4 <= b.size(); o += 4)
        if (word(b, o) >= limit) return false;
    return true;
}

// Eight bytes: a zero, four strictly rising values below 255, then 255 and two zeros. For example
// 0, 40, 90, 150, 200, 255, 0, 0 passes, while a repeated value fails.
bool curve_record(std::span<const std::uint8_t> b, std::uint64_t at) {
    const auto c = [&](int i) { return byte(b, at + i); };
    return c(0) == 0 && 0 < c(1) && c(1) < c(2) && c(2) < c(3) && c(3) < c(4) && c(4) != 255 && c(5) == 255 &&
           c(6) == 0 && c(7) == 0;
}

} // namespace

bool check_static(std::span<const std::uint8_t> b) {
    const std::uint8_t n = byte(b, 11);
    if (byte(b, 0) == 0 || n < 2 || n > 8) return false;
    // Speeds from byte 12 must rise strictly, while resistances from byte 20 may repeat but not
    // fall. Only the n points in use are compared.
    for (int i = 1; i < n; ++i)
        if (byte(b, 12 + i) <= byte(b, 11 + i) || byte(b, 20 + i) < byte(b, 19 + i)) return false;
    return true;
}

// Looser than check_static: it accepts a single point and ignores the order. Its range 1..8 is the
// one outside which statics throws.
bool limit_static(std::span<const std::uint8_t> b) { return byte(b, 11) >= 1 && byte(b, 11) <= 8; }

bool check_effects(std::span<const std::uint8_t> b) {
    // Twelve records of 40 bytes, the same layout clamp_effect_block walks, tested here on the
    // unclamped bytes.
    for (int r = 0; r < 12; ++r) {
        const std::uint64_t at = 40 * r;
        for (int i = 1; i <= 3; ++i)
            if (byte(b, at + i) < 1 || byte(b, at + i) > 4) return false;
        // These are the three runs of x values that effect_tables reads. All four bytes of each
        // run must be in order, even where the record's count is lower.
        for (const int start : {4, 12, 20})
            for (int i = 1; i < 4; ++i)
                if (byte(b, at + start + i) < byte(b, at + start + i - 1)) return false;
    }
    return true;
}

bool check_controller(std::span<const std::uint8_t> b) {
    // pad_constants reads these four bytes as the throttle and brake ramp times, where zero would
    // mean an instant ramp.
    for (int i = 0; i < 4; ++i)
        if (byte(b, i) == 0) return false;
    return true;
}

bool check_classes(std::span<const std::uint8_t> b) {
    for (std::uint8_t x : b)
        if (x > 2) return false;
    return some_byte(b);
}

bool check_soft(std::span<const std::uint8_t> b) { return every_word_below(b, 2) && some_byte(b); }

// Three records of 32 bytes: three percentages from 1 to 100 in front and twelve zeros at the end.
// Bytes 3 to 19 are not tested.
bool check_driver_sets(std::span<const std::uint8_t> b) {
    for (int r = 0; r < 3; ++r) {
        const std::uint64_t at = 32 * r;
        for (int i = 0; i < 3; ++i)
            if (byte(b, at + i) < 1 || byte(b, at + i) > 100) return false;
        for (int i = 20; i < 32; ++i)
            if (byte(b, at + i) != 0) return false;
    }
    return true;
}

bool check_line_fallback(std::span<const std::uint8_t> b) {
    for (int k = 0; k < 8; ++k) {
        const std::uint64_t at = 6 * k;
        for (int i = 0; i < 6; ++i)
            if (byte(b, at + i) > 7 && byte(b, at + i) != 255) return false;
        // A row either starts with 255 or starts with its own number and has a 255 among the next
        // three bytes. In row 3, 3, 5, 255 passes, while 3, 5, 1, 2 fails.
        const bool open = byte(b, at) == 255;
        const bool own = byte(b, at) == k && (byte(b, at + 1) == 255 || byte(b, at + 2) == 255 || byte(b, at + 3) == 255);
        if (!open && !own) return false;
    }
    return true;
}

// The three words must be different numbers from 0 to 7.
bool check_initial_lines(std::span<const std::uint8_t> b) {
    const std::uint32_t a = word(b, 0), c = word(b, 4), d = word(b, 8);
    return a < 8 && c < 8 && d < 8 && a != c && a != d && c != d;
}

// Each number from 0 to 7 must occur somewhere. For a span of exactly 8 bytes that makes it a
// permutation; a longer one may hold repeats and other values.
bool check_line_order(std::span<const std::uint8_t> b) {
    for (std::uint8_t v = 0; v < 8; ++v) {
        bool seen = false;
        for (std::uint8_t x : b) seen = seen || x == v;
        if (!seen) return false;
    }
    return true;
}

bool check_gear_kinds(std::span<const std::uint8_t> b) { return every_word_below(b, 256) && some_byte(b); }

// Two curve records 16 bytes apart. The same distance appears as the offsets -16 and 16 that link
// the two curve tables in table_defs.
bool check_spec_curves(std::span<const std::uint8_t> b) { return curve_record(b, 0) && curve_record(b, 16); }

bool check_curve_b(std::span<const std::uint8_t> b) { return curve_record(b, 0); }

bool check_lsd_types(std::span<const std::uint8_t> b) {
    std::array<bool, 26> seen{};
    for (std::uint8_t x : b) {
        // The range test has to come before the lookup, because it keeps the index within 0..25. A
        // repeated letter is refused, so more than 26 bytes can never pass.
        if (x < 'a' || x > 'z' || seen[x - 'a']) return false;
        seen[x - 'a'] = true;
    }
    return true;
}

// Sixteen records of 8 bytes, each its own index followed by a word that fits in 16 bits.
bool check_messages(std::span<const std::uint8_t> b) {
    for (std::uint32_t r = 0; r < 16; ++r)
        if (word(b, 8 * r) != r || word(b, 8 * r + 4) >= 65536) return false;
    return true;
}

bool check_machine_sectors(std::span<const std::uint8_t> b) {
    const float a = std::bit_cast<float>(word(b, 0)), c = std::bit_cast<float>(word(b, 4)),
                e = std::bit_cast<float>(word(b, 8)), d = std::bit_cast<float>(word(b, 12));
    // Needed mainly for d: the test d < 0 alone would accept minus infinity.
    if (!std::isfinite(a) || !std::isfinite(c) || !std::isfinite(e) || !std::isfinite(d)) return false;
    return 0 < a && a < c && c < e && e < 1000000.0f && d < 0;
}

bool check_stick_curve(std::span<const std::uint8_t> b) {
    if (byte(b, 0) != 0 || byte(b, 255) != 255) return false;
    for (int i = 1; i < 256; ++i)
        if (byte(b, i) < byte(b, i - 1)) return false;
    // The curve must mirror itself about its middle, with one unit of tolerance: 100 at i calls
    // for 155 or 156 at 255 - i.
    for (int i = 0; i < 128; ++i) {
        const int sum = byte(b, i) + byte(b, 255 - i);
        if (sum != 255 && sum != 256) return false;
    }
    return true;
}

bool check_effect_kinds(std::span<const std::uint8_t> b) { return every_word_below(b, 16) && some_byte(b); }

// The same limit without the demand for a non-zero byte, so a blank table gets through the
// pre-filter and is refused only by check_effect_kinds.
bool limit_effect_kinds(std::span<const std::uint8_t> b) { return every_word_below(b, 16); }

bool check_effect_scales(std::span<const std::uint8_t> b) {
    for (std::uint64_t o = 0; o + 4 <= b.size(); o += 4) {
        const float f = std::bit_cast<float>(word(b, o));
        if (f == 0.0f) continue;
        // Allows 0 to 4 inclusive. The finite test is what stops a NaN, for which both comparisons
        // are false.
        if (!std::isfinite(f) || f < 0 || f > 4.0f) return false;
    }
    return some_byte(b);
}

// Accepts any bytes, so passing it says nothing about the contents of the tables that use it.
bool check_none(std::span<const std::uint8_t>) { return true; }

// Two records in the form check_messages tests, numbered on from its 0..15. Its offset of 128 in
// table_defs is the length of those sixteen records.
bool check_pod_messages(std::span<const std::uint8_t> b) {
    return word(b, 0) == 16 && word(b, 4) < 65536 && word(b, 8) == 17 && word(b, 12) < 65536;
}

// The programs' own routine signatures cannot be shipped; the lists stay empty.
const std::span<const TableSite> kTableSites{};
const std::span<const RuleSite> kRuleSites{};

namespace {

// The description is left null here and filled in by table_defs. The defaults stand for no related
// table and no pre-filter.
constexpr TableDef def(Table t, TableTest validator, std::uint8_t related = kNoRelated, std::int32_t offset = 0,
                       TableTest pre_filter = nullptr) {
    return {t, nullptr, validator, related, offset, pre_filter};
}

// The related numbers 11, 10 and 14 are positions in this list, so an entry inserted or moved
// means adjusting them too.
std::array<TableDef, ProgramData::kTableCount> table_defs() {
    std::array<TableDef, ProgramData::kTableCount> d = {
        def(Table::static_block, check_static, kNoRelated, 0, limit_static),
        def(Table::effect_block, check_effects),
        def(Table::controller_settings, check_controller),
        def(Table::surface_classes, check_classes),
        def(Table::soft_materials, check_soft),
        def(Table::driver_sets, check_driver_sets),
        def(Table::line_fallback, check_line_fallback),
        def(Table::initial_lines, check_initial_lines),
        def(Table::line_order, check_line_order),
        def(Table::gear_kinds, check_gear_kinds),
        def(Table::spec_lock_curve, check_spec_curves, 11, -16),
        def(Table::spec_curve_b, check_curve_b, 10, 16),
        def(Table::spec_surface_classes, check_classes),
        def(Table::lsd_types, check_lsd_types),
        def(Table::hud_messages, check_messages),
        def(Table::machine_sectors, check_machine_sectors),
        def(Table::stick_curve, check_stick_curve),
        def(Table::effect_kinds, check_effect_kinds, kNoRelated, 0, limit_effect_kinds),
        def(Table::effect_scales, check_effect_scales),
        def(Table::effect_params, check_none),
        def(Table::special_labels, check_none),
        def(Table::awd3_settings, check_none),
        def(Table::special1_moods, check_none),
        def(Table::stepless_settings, check_none),
        def(Table::stop_zone_switches, check_none),
        def(Table::kind7_ride_settings, check_none),
        def(Table::flying_start_grid, check_none),
        def(Table::layout7_settings, check_none),
        def(Table::pod_messages, check_pod_messages, 14, 128),
    };
    for (TableDef& t : d) t.what = ProgramData::what(t.table);
    return d;
}

} // namespace

// Filled by a function call during static initialisation, so static initialisers in other source
// files should not count on its contents.
const std::array<TableDef, ProgramData::kTableCount> kTableDefs = table_defs();

} // namespace torv::sim::exact
