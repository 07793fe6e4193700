/*
 * Writes a REP4 file from a script: a 64-byte header, 124-byte records, then the curves, spots and
 * values. Each later block is appended at the current end of the string, and its offset is written
 * back into the header or record that refers to it. The put functions grow the string as needed,
 * so a block's offset must be taken before its first write.
 */
#include "tests/support/rep4_builder.h"

#include <cstring>

namespace kelv::test {

// Stores the low byte first on any host. Writing past the end fills the gap with zeros, while
// writing inside leaves the size alone, so earlier fields can be patched later.
void rep4_put32(std::string& out, std::size_t at, std::uint32_t v) {
    if (out.size() < at + 4) out.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

void rep4_put_float(std::string& out, std::size_t at, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    rep4_put32(out, at, bits);
}

Rep4File rep4_file(const Rep4Script& s) {
    Rep4File file;
    std::string& out = file.bytes;
    out.assign(64, '\0');
    out.replace(0, 4, "REP4");
    rep4_put_float(out, 20, s.lap);
    rep4_put_float(out, 24, s.end);
    rep4_put32(out, 28, s.variants);
    rep4_put32(out, 32, static_cast<std::uint32_t>(s.records.size()));
    file.record_table = 64;
    rep4_put32(out, 36, file.record_table);
    // The whole record table is reserved first, so curves land behind it: with one record, the
    // first starts at 64 + 124 = 188.
    out.resize(64 + 124 * s.records.size(), '\0');
    for (std::size_t i = 0; i < s.records.size(); ++i) {
        const Rep4Record& r = s.records[i];
        const std::size_t at = 64 + 124 * i;
        rep4_put32(out, at, r.kind);
        rep4_put_float(out, at + 4, r.start);
        rep4_put_float(out, at + 8, r.end);
        rep4_put_float(out, at + 12, r.haze);
        rep4_put_float(out, at + 16, r.depth_of_field);
        rep4_put_float(out, at + 24, r.transition);
        rep4_put_float(out, at + 28, r.f_number);
        rep4_put_float(out, at + 92, r.min_fov);
        rep4_put_float(out, at + 96, r.max_fov);
        const std::pair<std::size_t, const Rep4Curve*> curves[] = {
            {52, &r.eye_x},    {56, &r.eye_y},    {60, &r.eye_z},  {64, &r.target_x},      {68, &r.target_y},
            {72, &r.target_z}, {76, &r.lens},     {80, &r.shift_x}, {84, &r.shift_y},      {100, &r.follow_pitch},
            {104, &r.follow_yaw}, {108, &r.tilt}};
        for (const auto& [field, curve] : curves) {
            // An empty curve takes no space and its offset field stays 0.
            if (curve->empty()) continue;
            const std::size_t o = out.size();
            // Zero can stand for "none yet" because no curve can start inside the header. The
            // value remains 0 when every curve is empty.
            if (file.first_curve == 0) file.first_curve = static_cast<std::uint32_t>(o);
            rep4_put32(out, at + field, static_cast<std::uint32_t>(o));
            // A curve is its point count followed by pairs of floats, so two points take 4 + 2 * 8
            // = 20 bytes.
            rep4_put32(out, o, static_cast<std::uint32_t>(curve->size()));
            for (std::size_t k = 0; k < curve->size(); ++k) {
                rep4_put_float(out, o + 4 + 8 * k, (*curve)[k].first);
                rep4_put_float(out, o + 8 + 8 * k, (*curve)[k].second);
            }
        }
    }
    if (!s.spots.empty()) {
        const std::size_t o = out.size();
        rep4_put32(out, 44, static_cast<std::uint32_t>(s.spots.size()));
        rep4_put32(out, 48, static_cast<std::uint32_t>(o));
        // The writes below end at byte 40 of a 48-byte spot, so without this resize the last spot
        // would be 8 bytes short.
        out.resize(o + 48 * s.spots.size(), '\0');
        for (std::size_t i = 0; i < s.spots.size(); ++i) {
            const Rep4Spot& p = s.spots[i];
            const std::size_t at = o + 48 * i;
            rep4_put32(out, at, p.word);
            rep4_put_float(out, at + 4, p.x);
            rep4_put_float(out, at + 8, p.y);
            rep4_put_float(out, at + 12, p.z);
            rep4_put_float(out, at + 16, p.from);
            rep4_put_float(out, at + 20, p.to);
            rep4_put_float(out, at + 36, p.extra);
        }
    }
    if (!s.values.empty()) {
        const std::size_t o = out.size();
        rep4_put32(out, 52, static_cast<std::uint32_t>(s.values.size()));
        rep4_put32(out, 56, static_cast<std::uint32_t>(o));
        for (std::size_t i = 0; i < s.values.size(); ++i) rep4_put_float(out, o + 4 * i, s.values[i]);
    }
    // The total size is known only once all blocks are appended, so this write must stay last.
    rep4_put32(out, 12, static_cast<std::uint32_t>(out.size()));
    return file;
}

} // namespace kelv::test
