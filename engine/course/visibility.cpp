/*
 * Turns a visibility block into cells, samples and sets that refer to one another by index, then
 * finds the item set for a point. The reader follows offsets from cell list to sample to set, and
 * a format error thrown on the way comes out as an empty table. A query picks the cell from x and
 * z alone, then the nearest sample in it by all three coordinates.
 */
#include "engine/course/visibility.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"

#include <algorithm>
#include <cfloat>
#include <unordered_map>

namespace torv::course {

namespace {

Visibility read_table(const ByteView& view) {
    Visibility v;
    v.columns = view.u16(16);
    v.rows = view.u16(18);
    const std::uint64_t table = view.u32(20);
    v.x0 = view.f32(24);
    v.z0 = view.f32(28);
    v.sx = view.f32(40);
    v.sz = view.f32(44);
    const std::uint64_t cell_count = std::uint64_t{v.columns} * v.rows;
    // Checked before cells is sized, so a short block claiming 65535 x 65535 cells fails here and
    // not in the allocation.
    view.need(table, 4 * cell_count);

    // Lists and sets may be shared, so a small block could ask for billions of entries.
    std::uint64_t budget = kVisibilityEntriesPerWord * (view.size() / 4);
    // Compares before subtracting, so the unsigned budget cannot wrap. A 4800-byte block has 1200
    // words and may spend 19200 entries.
    const auto spend = [&](std::uint64_t n) {
        if (n > budget) throw FormatError("Vls0: entry budget spent");
        budget -= n;
    };
    // Both maps go from block offset to index, so a sample or set named twice is stored once. The
    // index offered to try_emplace is the place the push_back below it fills.
    std::unordered_map<std::uint32_t, std::uint32_t> sample_of, set_of;
    v.cells.resize(cell_count);
    for (std::uint64_t i = 0; i < cell_count; ++i) {
        for (std::uint64_t at = view.u32(table + 4 * i);; at += 4) {
            const std::uint32_t p = view.u32(at);
            if (p == 0) break;
            spend(1);
            auto [sample, fresh] = sample_of.try_emplace(p, static_cast<std::uint32_t>(v.samples.size()));
            if (fresh) {
                const std::uint32_t s = view.u32(p);
                Visibility::Sample record{view.f32(std::uint64_t{p} + 4), view.f32(std::uint64_t{p} + 8), view.f32(std::uint64_t{p} + 12), 0};
                auto [set, new_set] = set_of.try_emplace(s, static_cast<std::uint32_t>(v.sets.size()));
                if (new_set) {
                    const std::uint16_t count = view.u16(s);
                    view.need(std::uint64_t{s} + 2, 2 * std::uint64_t{count});
                    spend(count);
                    std::vector<std::uint16_t> items(count);
                    for (std::uint64_t k = 0; k < count; ++k) items[k] = view.u16(std::uint64_t{s} + 2 + 2 * k);
                    v.sets.push_back(std::move(items));
                }
                record.set = set->second;
                v.samples.push_back(record);
            }
            v.cells[i].push_back(sample->second);
        }
    }
    return v;
}

} // namespace

Visibility Visibility::parse(std::span<const std::uint8_t> bytes) {
    const ByteView view(bytes);
    if (view.size() < kVisibilityHeaderBytes || !has_magic(bytes, "Vls0") || view.u16(16) == 0 || view.u16(18) == 0) return {};
    try {
        return read_table(view);
    } catch (const FormatError&) {
        return {};
    }
}

const std::vector<std::uint16_t>* Visibility::visible(float x, float y, float z) const {
    if (cells.empty() || columns == 0 || rows == 0) return nullptr;
    // With x0 = 100, sx = 0.01 and 10 columns, x = 152 gives 5.2 and so column 5. Points outside
    // the table fall into its edge cells.
    const std::int64_t gx = std::clamp<std::int64_t>(saturate_cast<std::int64_t>(sx * ((x - x0) * static_cast<float>(columns))), 0, columns - 1);
    const std::int64_t gz = std::clamp<std::int64_t>(saturate_cast<std::int64_t>(sz * ((z - z0) * static_cast<float>(rows))), 0, rows - 1);
    const std::size_t index = static_cast<std::size_t>(gz) * columns + static_cast<std::size_t>(gx);
    if (index >= cells.size() || cells[index].empty()) return nullptr;
    // From the largest finite float a strictly nearer sample replaces, so of equals the first
    // listed wins; with no finite distance the first sample stands.
    float best = FLT_MAX;
    const Sample* nearest = &samples[cells[index].front()];
    for (std::uint32_t s : cells[index]) {
        const Sample& p = samples[s];
        const float d = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y) + (p.z - z) * (p.z - z);
        if (d < best) {
            best = d;
            nearest = &p;
        }
    }
    // Points into this table's own sets, so it must not outlive them; an empty set is still a
    // non-null answer.
    return &sets[nearest->set];
}

} // namespace torv::course
