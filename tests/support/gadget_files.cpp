/*
 * Lays out gadget and road-table bytes by appending blocks to a growing buffer and then writing
 * each block's offset and count into fixed header fields. The small helpers append a list and
 * return where it began, and that start is what the callers store. A table that points at other
 * blocks is written after them, because their offsets have to be known first. Counts and offsets
 * that a test overrides replace the header values and leave the stored records as they are.
 */
#include "tests/support/gadget_files.h"

#include "tests/support/mdls_builder.h"

namespace kelv::test {
namespace {

// The record is 32 bytes: kind at 0, position at 8 to 19, angles at 20 to 31. Bytes 4 to 7 keep
// the zero from the resize.
void put_placement(CourseBytes& out, const GadgetPlacementRecord& p) {
    const std::size_t at = out.size();
    out.resize(at + 32, 0);
    set_u32(out, at, static_cast<std::uint32_t>(p.kind));
    for (std::size_t i = 0; i < 3; ++i) {
        set_f32(out, at + 8 + 4 * i, p.position[i]);
        set_f32(out, at + 20 + 4 * i, p.angles[i]);
    }
}

// The offset is taken before anything is appended. An empty list therefore yields the current end
// of the buffer, which is also where the next block starts.
std::uint32_t placements_at(CourseBytes& out, const std::vector<GadgetPlacementRecord>& list) {
    const auto at = static_cast<std::uint32_t>(out.size());
    for (const auto& p : list) put_placement(out, p);
    return at;
}

// Places are packed as four floats, 16 bytes each, so two places returned at offset 400 end at
// 432.
std::uint32_t places_at(CourseBytes& out, const std::vector<std::array<float, 4>>& list) {
    const auto at = static_cast<std::uint32_t>(out.size());
    for (const auto& p : list)
        for (float f : p) set_f32(out, out.size(), f);
    return at;
}

} // namespace

CourseBytes Gdgt::bytes() const {
    CourseBytes out = bytes_of("GDGT");
    out.resize(32 + 160 * kinds.size(), 0);
    // A negative kind_count means the real number of kinds. An override changes this word alone,
    // so the count can disagree with the records that follow.
    set_u32(out, 28, kind_count >= 0 ? static_cast<std::uint32_t>(kind_count) : static_cast<std::uint32_t>(kinds.size()));
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const GadgetKindRecord& r = kinds[k];
        const std::size_t at = 32 + 160 * k;
        out[at] = r.type;
        out[at + 2] = r.flags;
        out[at + 3] = r.part_count;
        for (std::size_t i = 0; i < 3; ++i) set_f32(out, at + 4 + 4 * i, r.inertia[i]);
        // Points sit 16 bytes apart with the fourth word left zero. The eighth ends at byte 140 of
        // the record, below the radius at 144, which is why further points are dropped. The part
        // count above is taken from the record and not from this list.
        for (std::size_t p = 0; p < r.parts.size() && p < 8; ++p)
            for (std::size_t i = 0; i < 3; ++i) set_f32(out, at + 16 + 16 * p + 4 * i, r.parts[p][i]);
        set_f32(out, at + 144, r.radius);
        set_f32(out, at + 148, r.mass);
    }
    if (!models.empty()) {
        set_u32(out, 16, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), models.begin(), models.end());
    }
    // Runs after the models are appended so that the override wins over their real offset. The
    // model bytes stay in the output either way.
    if (models_offset >= 0) set_u32(out, 16, static_cast<std::uint32_t>(models_offset));
    return out;
}

CourseBytes rnw4_with_tables(const Rnw4& road, const Rnw4Tables& tables) {
    // The road's bytes are padded to a multiple of 4 first. The blocks appended below have sizes
    // that are multiples of 4, so their offsets stay aligned.
    CourseBytes out = road.bytes();
    while (out.size() % 4) out.push_back(0);
    set_u16(out, 68, static_cast<std::uint16_t>(tables.placements.size()));
    set_u32(out, 112, placements_at(out, tables.placements));

    // The lists go out before the section table, since appending them between its records would
    // break the 32-byte spacing. A braced list is evaluated left to right, so the three blocks
    // land in the order named here.
    std::vector<std::array<std::uint32_t, 3>> offsets;  // first places, second places, gadgets
    for (const RoadSectionRecord& s : tables.sections)
        offsets.push_back({places_at(out, s.first_places), places_at(out, s.second_places), placements_at(out, s.gadgets)});
    set_u16(out, 84, static_cast<std::uint16_t>(tables.sections.size()));
    set_u32(out, 156, static_cast<std::uint32_t>(out.size()));
    for (std::size_t i = 0; i < tables.sections.size(); ++i) {
        const RoadSectionRecord& s = tables.sections[i];
        const std::size_t at = out.size();
        out.resize(at + 32, 0);
        set_f32(out, at, s.first);
        set_f32(out, at + 4, s.second);
        set_u16(out, at + 10, static_cast<std::uint16_t>(s.first_count >= 0 ? s.first_count : s.first_places.size()));
        set_u16(out, at + 12, static_cast<std::uint16_t>(s.gadgets.size()));
        set_u16(out, at + 14, static_cast<std::uint16_t>(s.second_count >= 0 ? s.second_count : s.second_places.size()));
        // The second places' offset comes before the first places' in the record, the reverse of
        // the order of their counts at 10 and 14.
        set_u32(out, at + 16, offsets[i][1]);
        set_u32(out, at + 24, offsets[i][0]);
        set_u32(out, at + 28, offsets[i][2]);
    }

    // The values of the lists come first, then a table of count and offset pairs, 8 bytes for each
    // list.
    std::vector<std::uint32_t> values;
    for (const auto& list : tables.lists) {
        values.push_back(static_cast<std::uint32_t>(out.size()));
        for (std::uint32_t v : list) set_u32(out, out.size(), v);
    }
    set_u16(out, 56, static_cast<std::uint16_t>(tables.lists.size()));
    set_u32(out, 88, static_cast<std::uint32_t>(out.size()));
    for (std::size_t i = 0; i < tables.lists.size(); ++i) {
        set_u32(out, out.size(), static_cast<std::uint32_t>(tables.lists[i].size()));
        set_u32(out, out.size(), values[i]);
    }
    return out;
}

CourseBytes vxrw_with_tables(const std::vector<GadgetPlacementRecord>& placements,
                             const std::vector<VxrwListEntry>& entries) {
    CourseBytes out = bytes_of("VXRW");
    out.resize(96, 0);
    set_u16(out, 34, static_cast<std::uint16_t>(entries.size()));
    // The entries start right after the header at 96 and take 8 bytes each, so with two entries
    // the placements begin at 112.
    set_u32(out, 36, static_cast<std::uint32_t>(out.size()));
    for (const VxrwListEntry& e : entries) {
        set_u16(out, out.size(), e.kind);
        set_u16(out, out.size(), e.list);
        set_u32(out, out.size(), e.value);
    }
    set_u32(out, 80, static_cast<std::uint32_t>(placements.size()));
    set_u32(out, 84, placements_at(out, placements));
    return out;
}

std::string licence_stand_course(bool shadow) {
    Rnw4Tables tables;
    RoadSectionRecord section;
    // The staff's places are the second list; the first holds the same places the other way round.
    section.first_places = {{30.0f, 0.0f, 60.0f, 1.0f}, {20.0f, 0.0f, 40.0f, 0.0f}};
    section.second_places = {{20.0f, 0.0f, 40.0f, 0.0f}, {30.0f, 0.0f, 60.0f, 1.0f}};
    tables.sections = {section};
    const Rnw4 road = start_road({{8, 0, 8, 0}, {16, 0, 8, 0}, {24, 0, 8, 0}, {32, 0, 8, 0}});
    Env0 env;
    // The shadow floats lie at 2668 to 2683, past the end of the 2540-byte form and inside the
    // 2748-byte one.
    env.size = shadow ? 2748 : 2540;
    if (shadow) env.floats = {{0xA6C, 0.5f}, {0xA70, 40.0f}, {0xA74, 30.0f}, {0xA78, 1.5f}};
    const auto bytes =
        course_file({{1, sample_model_set(0)}, {32, env.bytes()}, {55, rnw4_with_tables(road, tables)}}, 64);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace kelv::test
