/*
 * Builds course files in memory for races: a road in section 28, AI lines in section 31 and an
 * env0 block in section 32, joined by course_file. RaceCourseFile makes a short two-triangle road
 * from its fields, large_race_course_file a wide gridded one, and the strip functions a straight
 * road several laps long. The strips share lap_strip_road; slotted_strip adds grid slots and an AI
 * line to it, and strip_course packs the result. The env0 bytes come from RaceCourseFile in each
 * case, so a change there reaches the other courses too.
 */
#include "tests/support/race_course_file.h"

namespace kelv::test {

// Block and offset are both packed into the word, so each kept word is different and a misplaced
// one can be traced: k = 2, at = 36 gives 0xC0000224.
std::uint32_t env0_kept_word(std::size_t k, std::size_t at) {
    return 0xC0000000u | static_cast<std::uint32_t>(k << 8) | static_cast<std::uint32_t>(at);
}

Vxrw RaceCourseFile::road() const {
    Vxrw r;
    r.head_real = lap;
    r.head_real2 = 12.5f;
    r.closed = 1;
    Vxrw::Segment s;
    s.vertices = {{0, 0, 0, 0}, {10, 0, 0, 0}, {0, 0, 100, 0}, {10, 0, 100, 0}};
    s.triangles = {{0, 2, 1, material, 1}, {1, 2, 3, material, 1}};
    s.checkpoint_list = {0, 1};
    r.segments.push_back(s);
    // The last three numbers describe the checkpoint's own line: 0 * x + 1 * z - 50 is zero at z =
    // 50, where the second one lies. Moving a checkpoint means changing its ends, the fifth number
    // and this last one together.
    r.checkpoints = {{0, 0, 10, 0, 0, 0, 1, 0}, {0, 50, 10, 50, 50, 0, 1, -50}};
    return r;
}

CourseBytes RaceCourseFile::env0_bytes() const {
    Env0 e;
    e.size = env0_size;
    for (std::size_t k = 0; k < 11; ++k) {
        // Blocks lie 68 bytes apart. Offset 12 is missing from the list of kept words because the
        // first four blocks hold a threshold there.
        const std::size_t base = 1232 + 68 * k;
        for (std::size_t at : {0, 4, 8, 36, 40, 52, 56, 60}) e.words[base + at] = env0_kept_word(k, at);
        if (k < 4) e.floats[base + 12] = thresholds[k];
    }
    e.words[kEnv0ShadeBase] = kEnv0ShadeWord;
    return e.bytes();
}

CourseBytes RaceCourseFile::bytes() const {
    std::map<int, CourseBytes> sections;
    sections[28] = road().bytes();
    if (ai_lines) sections[31] = ai_lines_section({{ai_point(5, 0), ai_point(5, 50), ai_point(5, 90)}});
    if (env0) sections[32] = env0_bytes();
    return course_file(sections, 48);
}

CourseBytes large_race_course_file(int columns, int rows, int segments) {
    const float x0 = -static_cast<float>(columns) / 2;
    Vxrw road = flat_vxrw(columns, rows, 1.0f, segments, x0, 0.0f);
    road.head_real = static_cast<float>(rows);
    for (auto& s : road.segments)
        for (auto& t : s.triangles) t.surface = 3, t.flags = 1;
    std::vector<float> xs, zs;
    for (int c = 0; c <= columns; ++c) xs.push_back(x0 + static_cast<float>(c));
    for (int r = 0; r <= rows; ++r) zs.push_back(static_cast<float>(r));
    road.grid.xs = xs;
    road.grid.zs = zs;
    road.grid.cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), {});
    for (int s = 0; s < segments; ++s) {
        // Multiplying before dividing leaves no column out when the split is uneven: 10 columns in
        // 3 segments start at 0, 3 and 6, with widths 3, 3 and 4.
        const int c0 = columns * s / segments, width = columns * (s + 1) / segments - c0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < width; ++c) {
                // Triangle numbers count within the segment, two per cell and row by row, so they
                // rely on flat_vxrw using the same split and order. With width 3, row 2 and column
                // 1 give 14 and 15. They are 16-bit, so a segment may hold at most 65,536
                // triangles.
                const auto t = static_cast<std::uint16_t>((r * width + c) * 2);
                road.grid.cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c0 + c)]
                    .push_back({static_cast<std::uint16_t>(s), {t, static_cast<std::uint16_t>(t + 1)}});
            }
    }
    for (int r = 0; r <= rows; r += 8) {
        const float z = static_cast<float>(r);
        road.checkpoints.push_back({x0, z, -x0, z, z, 0, 1, -z});
    }
    RaceCourseFile f;
    std::map<int, CourseBytes> sections;
    sections[28] = road.bytes();
    sections[32] = f.env0_bytes();
    return course_file(sections, 48);
}

namespace {

Vxrw lap_strip_road(int laps) {
    Vxrw r;
    r.head_real = 100.0f;
    r.head_real2 = 12.5f;
    const float length = 100.0f * static_cast<float>(laps) + 50.0f;
    Vxrw::Segment s;
    s.vertices = {{0, 0, 0, 0}, {10, 0, 0, 0}, {0, 0, length, 0}, {10, 0, length, 0}};
    s.triangles = {{0, 2, 1, 3, 1}, {1, 2, 3, 3, 1}};
    // Checkpoints run on through the extra 50 units after the last lap, while their fifth number
    // starts again at each lap: z = 125 gets 25. Two laps give a length of 250 and 11 checkpoints.
    for (int g = 0; 25 * g <= static_cast<int>(length); ++g) {
        const float z = 25.0f * static_cast<float>(g);
        r.checkpoints.push_back({10, z, 0, z, static_cast<float>((25 * g) % 100), 0, -1, z});
        s.checkpoint_list.push_back(static_cast<std::uint16_t>(g));
    }
    r.segments.push_back(s);
    r.markers = {{2u, 60.0f}, {0x10002u, 30.0f}};
    return r;
}

} // namespace

CourseBytes lap_strip_course_file(int laps) {
    std::map<int, CourseBytes> sections;
    sections[28] = lap_strip_road(laps).bytes();
    sections[32] = RaceCourseFile{}.env0_bytes();
    return course_file(sections, 48);
}

namespace {

// The lap strip with `slots` grid slots, and one AI line along it at x = 5.
std::pair<Vxrw, std::vector<AiLinePoint>> slotted_strip(int laps, int slots, float& length) {
    Vxrw r = lap_strip_road(laps);
    // Slots alternate between x = 3 and x = 7 and step back 7 units from z = 60. The limit of 8
    // keeps the last at z = 11, still on the strip.
    for (int k = 0; k < slots && k < 8; ++k)
        r.grid_slots.push_back({k % 2 == 0 ? 3.0f : 7.0f, 0.0f, 60.0f - 7.0f * static_cast<float>(k), 0.0f});
    length = 100.0f * static_cast<float>(laps) + 50.0f;
    std::vector<AiLinePoint> line;
    for (float z = 0; z <= length; z += 50.0f) line.push_back(ai_point(5, z));
    return {std::move(r), std::move(line)};
}

CourseBytes strip_course(const Vxrw& road, const std::vector<std::vector<AiLinePoint>>& lines) {
    std::map<int, CourseBytes> sections;
    sections[28] = road.bytes();
    sections[31] = ai_lines_section(lines);
    sections[32] = RaceCourseFile{}.env0_bytes();
    return course_file(sections, 48);
}

} // namespace

CourseBytes grid_strip_course_file(int laps, int slots) {
    float length = 0;
    const auto [road, line] = slotted_strip(laps, slots, length);
    return strip_course(road, std::vector<std::vector<AiLinePoint>>(7, line));
}

CourseBytes pit_strip_course_file(int laps, int slots, int pit_points, bool lane_without_points) {
    float length = 0;
    const auto [road, line] = slotted_strip(laps, slots, length);
    std::vector<std::vector<AiLinePoint>> lines(7, line);
    // Lists 2 and 3 are emptied but kept, so there are still seven and the later ones keep their
    // index. List 2 is refilled along x = 8 when there are pit points or lane_without_points asks
    // for it; list 3 gets just the pit points.
    lines[2].clear();
    lines[3].clear();
    if (pit_points > 0 || lane_without_points)
        for (float z = 0; z <= length; z += 50.0f) lines[2].push_back(ai_point(8, z));
    for (int k = 0; k < pit_points; ++k) {
        // Each point differs in place and heading: k = 3 lies at z = 50 with heading 768.
        AiLinePoint p = ai_point(9, 20.0f + 10.0f * static_cast<float>(k));
        p.heading = 256 * k;
        lines[3].push_back(p);
    }
    return strip_course(road, lines);
}

} // namespace kelv::test
